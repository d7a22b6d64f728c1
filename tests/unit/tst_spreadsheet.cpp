// Rundowns from spreadsheets and back: files saved by LibreOffice Calc and openpyxl, pastes, durations as
// people type them, the mapping of columns, export round trips and the bounds on what a file may hold.
#include "spreadsheet/delimited_text.h"
#include "spreadsheet/ods_reader.h"
#include "spreadsheet/rundown_columns.h"
#include "spreadsheet/rundown_export.h"
#include "spreadsheet/spreadsheet_file.h"
#include "spreadsheet/xlsx_reader.h"

#include <QTest>
#include "zip_builder.h"

using namespace cuevane;
using cuevane::test::makeZip;

namespace {

// The macro has to expand to a string literal, because the compiler joins it to the rest of the
// path. Tests therefore read the fixtures from the source tree.
QString fixture(const char* name) { return QStringLiteral(CUEVANE_SOURCE_DIR "/tests/fixtures/spreadsheet/") + name; }

// Wraps raw row XML in a one-table ODS file. The rows go in unescaped and may use the office,
// table and text prefixes, which are declared on the root element.
QByteArray odsWithRows(const QByteArray& rows) {
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"S\">" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    return makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// What the import dialog proposes before the operator changes anything.
RundownImport importOf(const SheetTable& table) {
    // The order matters: the columns are guessed with the header row in hand, and total rows are
    // looked for with both. The header is optional and is passed on even when none was found.
    const auto header = findHeaderRow(table);
    const auto columns = guessRundownColumns(table, header);
    return buildRundown(table, columns, header, totalRows(table, columns, header));
}

// A one-sheet workbook as the smallest writer makes it; `workbookPr` and `sheetState` as the test needs.
QByteArray xlsxWith(const QByteArray& sheetRows, const QByteArray& sharedStrings = {}, const QByteArray& workbookPr = {},
                    const QByteArray& styles = {}) {
    // There is no relationships part, so the reader has to reach sheet1.xml without one.
    QList<std::pair<QString, QByteArray>> parts = {
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + workbookPr +
                                "<sheets><sheet name=\"S\" sheetId=\"1\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheetRows +
             "</sheetData></worksheet>"}};
    // Added only on request, so most workbooks also show that both parts may be absent. A cell of
    // type s needs the shared strings, and a cell with a style index needs the styles.
    if (!sharedStrings.isEmpty()) parts.append({"xl/sharedStrings.xml", sharedStrings});
    if (!styles.isEmpty()) parts.append({"xl/styles.xml", styles});
    return makeZip(parts);
}

// The text is not escaped: callers must pass valid XML, which also lets a test place an entity
// reference in a cell.
QByteArray inlineCell(const char* ref, const QByteArray& text) {
    return QByteArray("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// Puts a timer on one line: title, speaker, milliseconds, notes, fixed start, end time. Unset
// values leave nothing between the bars, as in Pause||900000|||. The chained arg calls fill the
// lowest marker left, so a title holding text such as %3 would swallow a later value.
QString describe(const Cuevane& t) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(t.title(), t.speaker())
        .arg(t.durationMs())
        .arg(t.notes())
        .arg(t.fixedStart() ? formatTimeOfDay(*t.fixedStart()) : QString(), t.endAt() ? formatTimeOfDay(*t.endAt()) : QString());
}

// Timers come first, then the problems with their lines. Comparing the whole list thus also proves
// that no unexpected problem was reported. Rows in leftOut are not shown.
QStringList describe(const RundownImport& result) {
    QStringList out;
    for (const auto& t : result.timers) out << describe(t);
    for (const auto& p : result.problems) out << QStringLiteral("ligne %1: %2").arg(p.line).arg(p.reason);
    return out;
}

}  // namespace

// Most tests run the import path of the dialog: bytes or a file become a SheetTable, importOf
// guesses header, columns and totals, and describe flattens the result to text for comparison.
// Others call one step directly, such as the delimiter guess or the number formats. Export tests
// feed their output back through the same path.
class TestSpreadsheet : public QObject {
    Q_OBJECT
private slots:
    void durationsAsPeopleTypeThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");  // -1: does not read
        const qint64 min = 60000;
        // A bare number is minutes. With colons, two parts are minutes and seconds and three are
        // hours, minutes and seconds, so 5:00 is five minutes and not five hours.
        QTest::newRow("minutes") << "5" << 5 * min;
        QTest::newRow("mm:ss") << "5:00" << 5 * min;
        QTest::newRow("m:ss") << "1:30" << 90000LL;
        QTest::newRow("hh:mm:ss") << "00:05:00" << 5 * min;
        QTest::newRow("h:mm:ss") << "1:30:00" << 90 * min;
        QTest::newRow("5 min") << "5 min" << 5 * min;
        QTest::newRow("5min") << "5min" << 5 * min;
        QTest::newRow("1h30") << "1h30" << 90 * min;
        QTest::newRow("1 h 30 min") << "1 h 30 min" << 90 * min;
        QTest::newRow("2h") << "2h" << 120 * min;
        QTest::newRow("90 s") << "90 s" << 90000LL;
        // A bare number after the minutes counts as seconds: 5 x 60000 + 30 x 1000 = 330000. After
        // hours, as in 1h30, it counts as minutes.
        QTest::newRow("5 min 30") << "5 min 30" << 330000LL;
        // Comma and point both work as the decimal mark: 2.5 x 60000 = 150000.
        QTest::newRow("French decimal") << "2,5" << 150000LL;
        QTest::newRow("decimal point") << "2.5" << 150000LL;
        QTest::newRow("no-break space") << QString::fromUtf8("5\u00a0min") << 5 * min;
        // Zero is a valid duration, which is why the failure marker is -1 and not 0.
        QTest::newRow("zero reads") << "0" << 0LL;
        QTest::newRow("word") << "bientôt" << -1LL;
        // Parts after the first stay below 60. 5:75 is not carried over into 6:15, since it is
        // more likely a typing error.
        QTest::newRow("seconds over 59") << "5:75" << -1LL;
        QTest::newRow("minutes over 59") << "1:75:00" << -1LL;
        // Units run from large to small, and all of the text has to be used up: 5 min environ
        // fails on its last word.
        QTest::newRow("units out of order") << "30 min 1 h" << -1LL;
        QTest::newRow("trailing text") << "5 min environ" << -1LL;
        QTest::newRow("negative") << "-5" << -1LL;
        QTest::newRow("date") << "2026-12-17" << -1LL;
        QTest::newRow("over 999 h") << "1000:00:00" << -1LL;
        // Too long for 64 bits. The parser must give up rather than wrap to a number that looks
        // plausible.
        QTest::newRow("digits that would overflow") << "99999999999999999999" << -1LL;
        QTest::newRow("empty") << "" << -1LL;
    }
    void durationsAsPeopleTypeThem() {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto read = parseDurationText(text);
        // An empty result becomes -1 so that one comparison covers both outcomes.
        QCOMPARE(read ? qint64(*read) : -1LL, ms);
    }

    void headersInFrenchAndEnglish() {
        // Case and accents do not matter (SPEAKER, duree prevue), and extra words around a known
        // one are tolerated (Duration (min)).
        const QList<std::pair<QString, RundownColumn>> cases = {
            {"Titre", RundownColumn::title},
            {"Title", RundownColumn::title},
            {"Intervenant", RundownColumn::speaker},
            {"Orateur", RundownColumn::speaker},
            {"SPEAKER", RundownColumn::speaker},
            {"Durée", RundownColumn::duration},
            {"Duration (min)", RundownColumn::duration},
            {"duree prevue", RundownColumn::duration},
            {"Notes", RundownColumn::notes},
            {"Alerte orange", RundownColumn::warnYellow},
            {"Alerte rouge", RundownColumn::warnRed},
            {"Début fixe", RundownColumn::fixedStart},
            {"Start time", RundownColumn::fixedStart},
            {"Jusqu'à", RundownColumn::endAt},
        };
        for (const auto& [header, column] : cases) {
            const auto guess = guessRundownColumn(header);
            // The check for a guess comes first, so an unknown header fails with its own text
            // instead of reading an empty optional.
            QVERIFY2(guess && *guess == column, qPrintable(header));
        }
        // An unknown or empty header gives no guess, rather than the nearest column.
        QVERIFY(!guessRundownColumn(QStringLiteral("Couleur")));
        QVERIFY(!guessRundownColumn(QStringLiteral("")));
    }

    // The same rundown saved by LibreOffice Calc in four formats reads the same; the rows that do not read
    // are listed with the line the operator sees in that format.
    void filesSavedByLibreOffice_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("problemLines");
        QTest::newRow("xlsx") << fixture("rundown-libreoffice.xlsx") << QStringList{"9", "10"};
        QTest::newRow("ods") << fixture("rundown-libreoffice.ods") << QStringList{"9", "10"};
        // The CSV lines are one higher than the workbook rows: the first timer's note contains a
        // line break, which takes an extra line in a text file but none in a sheet.
        QTest::newRow("csv utf-8 semicolons") << fixture("rundown-utf8.csv") << QStringList{"10", "11"};
        QTest::newRow("csv windows-1252 commas") << fixture("rundown-cp1252.csv") << QStringList{"10", "11"};
    }
    void filesSavedByLibreOffice() {
        QFETCH(QString, file);
        QFETCH(QStringList, problemLines);
        const SheetTable table = readSpreadsheetFile(file);
        // Header rows are counted from 0, while the lines shown to the operator count from 1.
        QCOMPARE(findHeaderRow(table), 0);
        const RundownImport result = importOf(table);
        const QStringList timers = {
            QString::fromUtf8("Accueil|Claire Dubois|600000|Café servi\nà l'entrée||"),
            QString::fromUtf8("Keynote : « la scène de demain »|Inès Moreau|2700000||09:30|"),
            QString::fromUtf8("Table ronde; débat||1800000|Prévoir 4 micros, \"HF\"||"),
            QString::fromUtf8("Pause||900000|||"),
            QString::fromUtf8("Déjeuner||5400000|||"),
            QString::fromUtf8("Clôture|Marc Lefèvre|150000|||"),
        };
        // describe lists timers before problems, so the first six entries are the timers. Problems
        // are checked apart, as their line numbers differ by format.
        QCOMPARE(describe(result).mid(0, timers.size()), timers);
        // Checked before the indexing below, which would otherwise reach past the end of a shorter
        // list.
        QCOMPARE(result.problems.size(), 2);
        QCOMPARE(QString::number(result.problems[0].line), problemLines[0]);
        QCOMPARE(QString::number(result.problems[1].line), problemLines[1]);
        // The reason quotes the cell as it was typed, so the operator can find it.
        QVERIFY(result.problems[0].reason.contains(QString::fromUtf8("« bientôt »")));
        QVERIFY(result.problems[1].reason.contains(QString::fromUtf8("durée")));
    }

    void workbookSheetsCanBeChosen() {
        for (const char* name : {"rundown-libreoffice.xlsx", "rundown-libreoffice.ods"}) {
            // Sheets count from 0, so 1 is the second one. The names of all sheets are returned
            // whichever is read, and index 2 is past the end and must throw rather than fall back
            // to another sheet.
            const SheetTable second = readSpreadsheetFile(fixture(name), 1);
            QCOMPARE(second.sheetNames, (QStringList{"Programme", QString::fromUtf8("Réserve")}));
            QCOMPARE(describe(importOf(second)), QStringList{"Rappel||300000|||"});
            QVERIFY_THROWS_EXCEPTION(SheetReadError, readSpreadsheetFile(fixture(name), 2));
        }
    }

    // openpyxl: inline strings, timedelta cells in [h]:mm:ss, a time-of-day cell, merged cells, an empty row.
    void fileWrittenByOpenpyxl() {
        const RundownImport result = importOf(readSpreadsheetFile(fixture("rundown-openpyxl.xlsx")));
        // The panel lasts 75 minutes, 4500000 ms. A date in the duration column becomes a problem
        // that quotes the cell, not a timer of odd length. The outer parentheses are needed
        // because the preprocessor would split the list at its commas.
        QCOMPARE(describe(result),
                 (QStringList{"Opening|Ada Martin|300000|Lights down|09:00|", "Panel||4500000|||", "Q&A|Everyone|90000|||",
                              QString::fromUtf8("ligne 6: durée « 2026-12-17 » illisible")}));
    }

    // Cells copied from a spreadsheet program arrive as tab-separated text, usually without headers.
    void pastedCells() {
        // The quoted cell contains a line break, so quotes must be honoured in pasted text too;
        // otherwise this row would split in two.
        const SheetTable table = readPastedCells(
            QStringLiteral("Accueil\tClaire Dubois\t0:10:00\r\n\"Table ronde\n(2 parties)\"\tPaul\t45\r\nPause\t\t15 min\r\n"));
        QVERIFY(!findHeaderRow(table));
        // Without a header, the contents of the cells are all there is to guess from.
        const auto columns = guessRundownColumns(table, std::nullopt);
        QCOMPARE(columns, (QList<RundownColumn>{RundownColumn::title, RundownColumn::speaker, RundownColumn::duration}));
        QCOMPARE(
            describe(buildRundown(table, columns, std::nullopt)),
            (QStringList{"Accueil|Claire Dubois|600000|||", "Table ronde\n(2 parties)|Paul|2700000|||", "Pause||900000|||"}));
        // The operator maps differently: a header row and a changed column take effect.
        QCOMPARE(describe(buildRundown(table, {RundownColumn::title, RundownColumn::ignore, RundownColumn::duration}, 0)),
                 (QStringList{"Table ronde\n(2 parties)||2700000|||", "Pause||900000|||"}));
    }

    // Sheets as people save them: a title row above the headers, a total row at the bottom, line breaks
    // escaped the OOXML way, the 1904 date system, a hidden first sheet.
    void sheetsAsPeopleSaveThem() {
        const SheetTable titled =
            readSpreadsheetBytes("Programme du 12 mars;;\nTitre;Intervenant;Durée\nAccueil;Ana;10\nKeynote;Inès;45\nTotal;;55\n",
                                 QStringLiteral("p.csv"));
        // The title line comes before the headers, so the header is at index 1, not 0.
        QCOMPARE(findHeaderRow(titled), 1);
        const RundownImport result = importOf(titled);
        QCOMPARE(describe(result), (QStringList{"Accueil|Ana|600000|||", QString::fromUtf8("Keynote|Inès|2700000|||")}));
        QCOMPARE(result.leftOut.size(), 2);
        QCOMPARE(result.leftOut[0].line, 1);
        QCOMPARE(result.leftOut[0].reason, QString::fromUtf8("au-dessus des en-têtes"));
        QCOMPARE(result.leftOut[1].line, 5);
        // Case, accents and further words may vary. The result holds row indexes from 0: the
        // header is 0, the item 1 and the total 2.
        for (const char* total : {"TOTAL", "Sous-total", "Total général", "total durées"})
            QVERIFY2(totalRows(readSpreadsheetBytes(QByteArray("Titre;Durée\nA;5\n") + total + ";5\n", QStringLiteral("t.csv")),
                               {RundownColumn::title, RundownColumn::duration}, 0) == QSet<qsizetype>{2},
                     total);
        // The operator can keep a total row, or leave any row out.
        const auto columns = guessRundownColumns(titled, 1);
        // An empty set of rows to skip brings the total back as a third timer. Skipping indexes 2
        // and 4 removes the first item and the total, which leaves one.
        QCOMPARE(buildRundown(titled, columns, 1, {}).timers.size(), 3);
        QCOMPARE(buildRundown(titled, columns, 1, {2, 4}).timers.size(), 1);

        // "_x000D_" is a carriage return, "_x005F_" an underscore; shared and inline strings alike.
        const QByteArray escaped =
            xlsxWith("<row r=\"1\">" + inlineCell("A1", "Titre") + inlineCell("B1", "Notes") + inlineCell("C1", "Durée") +
                         "</row>"
                         "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c>" +
                         inlineCell("B2", "un_x000D_\ndeux _x005F_x0041_") + "<c r=\"C2\"><v>5</v></c></row>",
                     "<sst><si><t>A_x0009_B</t></si></sst>");
        // Cell A2 refers to shared string 0 and B2 holds its text inline, so both routes through
        // the decoder are used.
        const RundownImport decoded = importOf(readXlsx(escaped));
        QCOMPARE(decoded.timers.size(), 1);
        QCOMPARE(decoded.timers[0].title(), QStringLiteral("A\tB"));
        // Decoding is a single pass: _x005F_ becomes an underscore, and the _x0041_ this forms
        // must stay as text. A second pass would turn it into the letter A.
        QCOMPARE(decoded.timers[0].notes(), QStringLiteral("un\r\ndeux _x0041_"));

        // A workbook that counts days from 1904: the same date as the sheet shows.
        const QByteArray styles =
            "<styleSheet><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
        // s="1" picks the second cellXfs entry, counted from 0, whose format 14 is a date. Without
        // it the cell would be the plain number 44997.5; the half is noon.
        const QByteArray dated = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44997.5</v></c></row>";
        QCOMPARE(readXlsx(xlsxWith(dated, {}, {}, styles)).rows[0].cells[0].text, QStringLiteral("2023-03-12 12:00:00"));
        // The 1904 system starts 1462 days later than the default one, so the same number falls
        // four years and a day later.
        QCOMPARE(readXlsx(xlsxWith(dated, {}, "<workbookPr date1904=\"1\"/>", styles)).rows[0].cells[0].text,
                 QStringLiteral("2027-03-13 12:00:00"));

        // A hidden first sheet is not the one opened by default, in either format.
        QByteArray hiddenFirst =
            makeZip({{"xl/workbook.xml",
                      "<workbook><sheets><sheet name=\"Calculs\" state=\"hidden\"/><sheet name=\"Programme\"/>"
                      "</sheets></workbook>"},
                     {"xl/worksheets/sheet1.xml",
                      "<worksheet><sheetData><row>" + inlineCell("A1", "caché") + "</row></sheetData></worksheet>"},
                     {"xl/worksheets/sheet2.xml",
                      "<worksheet><sheetData><row>" + inlineCell("A1", "visible") + "</row></sheetData></worksheet>"}});
        // The default index is 1 because sheet 0 is hidden. The hidden sheet still counts and
        // keeps its place in the list, so indexes match the workbook's own order.
        const SheetTable xlsxDefault = readSpreadsheetBytes(hiddenFirst, QStringLiteral("h.xlsx"));
        QCOMPARE(xlsxDefault.sheetIndex, 1);
        QCOMPARE(xlsxDefault.sheetHidden, (QList<bool>{true, false}));
        QCOMPARE(xlsxDefault.rows[0].cells[0].text, QStringLiteral("visible"));
        // An index asked for explicitly is obeyed, even for a hidden sheet; skipping applies to
        // the default choice alone.
        QCOMPARE(readSpreadsheetBytes(hiddenFirst, QStringLiteral("h.xlsx"), 0).rows[0].cells[0].text,
                 QString::fromUtf8("caché"));
        // ODS has no hidden mark on the table itself. The table names a style, and that style says
        // display is false, so the reader must resolve styles before it picks a sheet.
        const QByteArray ods =
            makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                     {"content.xml",
                      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:automatic-styles>"
                      "<style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties table:display=\"false\"/>"
                      "</style:style></office:automatic-styles><office:body><office:spreadsheet>"
                      "<table:table table:name=\"Calculs\" table:style-name=\"ta2\"><table:table-row><table:table-cell "
                      "office:value-type=\"string\"><text:p>caché</text:p></table:table-cell></table:table-row></table:table>"
                      "<table:table table:name=\"Programme\"><table:table-row><table:table-cell office:value-type=\"string\">"
                      "<text:p>visible</text:p></table:table-cell></table:table-row></table:table>"
                      "</office:spreadsheet></office:body></office:document-content>"}});
        const SheetTable odsDefault = readSpreadsheetBytes(ods, QStringLiteral("h.ods"));
        QCOMPARE(odsDefault.sheetIndex, 1);
        QCOMPARE(odsDefault.rows[0].cells[0].text, QStringLiteral("visible"));
    }

    // Parts that would make the console hold far more than the file: entities declared in a DOCTYPE,
    // millions of shared strings, a row number at the top of the range.
    void hostileWorkbooks() {
        // Each cell refers to the entity three times: 50 rows x 3 x 4000 bytes would expand to
        // 600000 characters from one 4000-byte declaration.
        const QByteArray entity(4000, 'x');
        QByteArray rows;
        for (int i = 1; i <= 50; ++i)
            rows += "<row r=\"" + QByteArray::number(i) + "\">" + inlineCell("A1", "&e;&e;&e;") + "</row>";
        const QByteArray doctype =
            makeZip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>"},
                     {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e \"" + entity +
                                                      "\">]><worksheet><sheetData>" + rows + "</sheetData></worksheet>"}});
        // Caught by hand so that the message can be checked too; a SheetReadError for some other
        // reason must not pass.
        try {
            readXlsx(doctype);
            QFAIL("a DOCTYPE was read");
        } catch (const SheetReadError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("DOCTYPE")), e.what());
        }
        // The entity is declared but not used: the DOCTYPE alone is enough for a refusal, in ODS
        // as in XLSX.
        QVERIFY_THROWS_EXCEPTION(
            SheetReadError, readOds(makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                             {"content.xml", "<!DOCTYPE d [<!ENTITY e \"x\">]><office:document-content/>"}})));

        QByteArray many = "<sst>";
        // Each entry takes 17 bytes, so 20 x 700000 holds them all and the array need not grow
        // during the loop.
        many.reserve(20 * 700000);
        for (int i = 0; i < 700000; ++i) many += "<si><t>a</t></si>";
        many += "</sst>";
        try {
            // The sheet uses a single shared string, so the refusal comes from the size of the
            // table and not from what the cells need.
            readXlsx(xlsxWith("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", many));
            QFAIL("700 000 shared strings were read");
        } catch (const SheetReadError& e) {
            // The message must name the shared strings, which shows that this limit stopped the
            // file and not another.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QString::fromUtf8("textes partagés")), e.what());
        }

        const SheetTable top = readXlsx(
            xlsxWith("<row r=\"2147483647\">" + inlineCell("A1", "a") + "</row><row>" + inlineCell("A1", "b") + "</row>"));
        QCOMPARE(top.rows.size(), 2);
        // The second row has no number and would follow the first, but 2147483647 is the largest
        // 32-bit int. The line stays at that value instead of overflowing to a negative one.
        QCOMPARE(top.rows[1].line, 2147483647);
    }

    void delimitersAndEncodings() {
        // The candidates compete: a decimal comma must not beat the semicolons, and a comma inside
        // quotes is not a separator. In the third text, the comma in a cell must not beat the
        // tabs.
        QCOMPARE(detectDelimiter(QStringLiteral("Titre;Durée\nA;2,5\nB;5")), QChar(u';'));
        QCOMPARE(detectDelimiter(QStringLiteral("Titre,Durée\nA,\"2,5\"\nB,5")), QChar(u','));
        QCOMPARE(detectDelimiter(QStringLiteral("Titre\tDurée\nA, B\t5")), QChar(u'\t'));
        // The literal is split before the e because a hex escape takes every hex digit that
        // follows it. The byte order mark must not remain in front of the first header, or its
        // name would not match.
        QCOMPARE(decodeSpreadsheetText(QByteArray("\xEF\xBB\xBF"
                                                  "Dur\xC3\xA9"
                                                  "e")),
                 QString::fromUtf8("Durée"));
        // 0xE9 followed by a plain letter is not valid UTF-8, so the text is read as Windows-1252,
        // where 0x80 is the euro sign.
        QCOMPARE(decodeSpreadsheetText(QByteArray("Dur\xE9"
                                                  "e \x80")),
                 QString::fromUtf8("Durée €"));
        // UTF-16, low byte first, as the mark FF FE says. The length is given because the zero
        // bytes would otherwise end the string early: 2 for the mark and 5 x 2 for the letters
        // make 12.
        QCOMPARE(decodeSpreadsheetText(QByteArray("\xFF\xFE"
                                                  "D\0u\0r\0\xE9\0"
                                                  "e\0",
                                                  12)),
                 QString::fromUtf8("Durée"));
    }

    // Export and import give back the same rundown: separators, quotes and line breaks in the text, the
    // thresholds, the fixed starts and the countdowns to a time of day.
    void exportRoundTrip() {
        // The three timers cover different risks: separators, quotes and line breaks in a; an end
        // time without a fixed start in b; leading and trailing spaces, which must survive, in c.
        Cuevane::Options a;
        a.speaker = QStringLiteral("Inès; \"Moreau\"");
        a.notes = QStringLiteral("Ligne 1\nLigne 2, avec virgule");
        a.warnYellowMs = 120000;
        a.warnRedMs = 30000;
        a.fixedStart = parseTimeOfDay(QStringLiteral("09:30"));
        Cuevane::Options b;
        b.endAt = parseTimeOfDay(QStringLiteral("14:00"));
        Cuevane::Options c;
        c.notes = QStringLiteral("  espaces  ");
        const TimerList timers = {Cuevane(QStringLiteral("Keynote : « demain »"), 2700000, a),
                                  Cuevane(QStringLiteral("Déjeuner"), 60000, b), Cuevane(QStringLiteral("Pause"), 5400000, c)};
        // Thresholds are added to the description because describe leaves them out. For b and c
        // they are the derived ones, such as 12000 and 3000 for 60000 ms, and must come back equal
        // after being written out.
        const auto expected = [&] {
            QStringList out;
            for (const auto& t : timers) out << describe(t) + QStringLiteral("|%1|%2").arg(t.warnYellowMs()).arg(t.warnRedMs());
            return out;
        }();
        // Problems are appended as well, so a row that fails to read shows up as a difference.
        auto withWarnings = [](const RundownImport& r) {
            QStringList out;
            for (const auto& t : r.timers) out << describe(t) + QStringLiteral("|%1|%2").arg(t.warnYellowMs()).arg(t.warnRedMs());
            for (const auto& p : r.problems) out << p.reason;
            return out;
        };
        const QByteArray csv = encodeRundownCsv(timers);
        // The file opens with the UTF-8 mark, uses semicolons and ends lines with CR LF. No
        // timecode columns appear, since none of these timers has a timecode.
        QVERIFY(
            csv.startsWith("\xEF\xBB\xBFTitre;Orateur;Dur\xC3\xA9"
                           "e;Notes;Alerte orange;Alerte rouge;D\xC3\xA9"
                           "but fixe;Jusqu'\xC3\xA0\r\n"));
        QCOMPARE(withWarnings(importOf(readSpreadsheetBytes(csv, QStringLiteral("r.csv")))), expected);
        // With commas as the separator, the note that contains one has to be quoted to stay in its
        // cell.
        QCOMPARE(withWarnings(importOf(readSpreadsheetBytes(encodeRundownCsv(timers, u','), QStringLiteral("r.csv")))), expected);
        const QByteArray xlsx = encodeRundownXlsx(timers);
        QCOMPARE(withWarnings(importOf(readSpreadsheetBytes(xlsx, QStringLiteral("r.xlsx")))), expected);
        // Durations are real time cells.
        const SheetTable table = readXlsx(xlsx);
        // Row 0 holds the headers, so row 1 is the first timer, and column 2 is its duration.
        QCOMPARE(table.rows[1].cells[2].kind, SheetCell::Kind::time);
        // A rundown that uses no time of day exports no such column.
        QVERIFY(!encodeRundownCsv({Cuevane(QStringLiteral("A"), 60000)}).contains("but fixe"));

        // Thresholds that are not whole seconds, timecode cues and ends, and texts that a spreadsheet would
        // run as formulas: exported so that the same rundown comes back, and nothing runs.
        Cuevane::Options d;
        // Neither threshold is a whole number of seconds. They are written with the fraction they
        // need, as 4.5 and 1.25, since rounding would change the timer on the way back.
        d.warnYellowMs = 4500;
        d.warnRedMs = 1250;
        d.speaker = QStringLiteral("@orga");
        d.notes = QStringLiteral("- micro HF\n- eau");
        d.timecodeCue = parseTimecodeLabel(QStringLiteral("01:02:03:04"));
        d.timecodeEnd = parseTimecodeLabel(QStringLiteral("01:10:00:00"));
        const TimerList tricky = {Cuevane(QStringLiteral("=HYPERLINK(\"http://x\")"), 61500, d),
                                  Cuevane(QStringLiteral("+33 intro"), 60000)};
        const QByteArray trickyCsv = encodeRundownCsv(tricky);
        // A text starting with =, @, - or + gets an apostrophe in front, so a spreadsheet takes it
        // as text. Quotes inside a cell are doubled, and a cell holding quotes or a line break is
        // enclosed in quotes.
        QVERIFY(
            trickyCsv.contains("\"'=HYPERLINK(\"\"http://x\"\")\";'@orga;00:01:01.5;\"'- micro HF\n- eau\";00:00:04.5;"
                               "00:00:01.25;01:02:03:04;01:10:00:00\r\n'+33 intro;"));
        for (const QByteArray& file : {trickyCsv, encodeRundownXlsx(tricky)}) {
            // ZIP archives start with PK, so this gives each file the extension that fits its
            // content.
            const RundownImport back = importOf(readSpreadsheetBytes(file, file.startsWith("PK") ? "r.xlsx" : "r.csv"));
            QCOMPARE(back.timers.size(), 2);
            const Cuevane& t = back.timers[0];
            // The title comes back without the apostrophe: the import has to undo what the CSV
            // export added, or each round trip would lengthen the text.
            QCOMPARE(t.title(), tricky[0].title());
            QCOMPARE(t.speaker(), QStringLiteral("@orga"));
            QCOMPARE(t.notes(), d.notes);
            QCOMPARE(t.durationMs(), 61500);
            QCOMPARE(t.warnYellowMs(), 4500);
            QCOMPARE(t.warnRedMs(), 1250);
            QCOMPARE(t.timecodeCue(), d.timecodeCue);
            QCOMPARE(t.timecodeEnd(), d.timecodeEnd);
            QCOMPARE(back.timers[1].title(), QStringLiteral("+33 intro"));
        }
    }

    // What a file can make the console hold: rows past the rundown's limit are refused, columns and repeats
    // are bounded, and damaged archives fail with a message instead of a crash.
    void bounds() {
        QByteArray csv = "Titre;Durée\n";
        // 10000 rows is the limit and still passes, with the header not counted. One more row
        // refuses the whole file instead of dropping the surplus silently.
        for (int i = 0; i < 10000; ++i) csv += "T;5\n";
        QCOMPARE(importOf(readSpreadsheetBytes(csv, QStringLiteral("a.csv"))).timers.size(), 10000);
        csv += "T;5\n";
        QVERIFY_THROWS_EXCEPTION(SheetReadError, readSpreadsheetBytes(csv, QStringLiteral("a.csv")));
        // A full rundown as a workbook.
        TimerList full;
        // Every duration differs, so a lost or misplaced row shows: the last has i = 9999 and
        // 60000 + 9999 = 69999 ms.
        for (int i = 0; i < 10000; ++i) full.append(Cuevane(QStringLiteral("T%1").arg(i), 60000 + i));
        const RundownImport big = importOf(readSpreadsheetBytes(encodeRundownXlsx(full), QStringLiteral("a.xlsx")));
        QCOMPARE(big.timers.size(), 10000);
        QCOMPARE(big.timers.last().durationMs(), 69999);

        // A row repeated a million times (what a careless producer writes for a formatted column).
        const QByteArray repeated = odsWithRows(
            "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell office:value-type=\"string\">"
            "<text:p>T</text:p></table:table-cell></table:table-row>");
        // The row has text, so each repeat would be a timer, and the count is far over the limit.
        // It must be refused without first building the rows.
        QVERIFY_THROWS_EXCEPTION(SheetReadError, readOds(repeated));
        // Empty rows and cells repeated to the sheet's end cost nothing and keep the line numbers.
        const SheetTable sparse = readOds(odsWithRows(
            "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell table:number-columns-repeated=\"16384\"/>"
            "</table:table-row><table:table-row><table:table-cell table:number-columns-repeated=\"1000000\"/>"
            "<table:table-cell office:value-type=\"string\"><text:p>loin</text:p></table:table-cell>"
            "<table:table-cell office:value-type=\"string\" "
            "table:number-columns-repeated=\"1000000\"><text:p>x</text:p></table:table-cell>"
            "</table:table-row><table:table-row><table:table-cell office:value-type=\"string\"><text:p>près</text:p>"
            "</table:table-cell></table:table-row>"));
        // Only the last row remains. The text in the middle row starts at column 1000001, beyond
        // the column limit, so that row counts as empty.
        QCOMPARE(sparse.rows.size(), 1);
        // 1048000 repeated empty rows, the middle row and this one: 1048000 + 1 + 1 = 1048002.
        QCOMPARE(sparse.rows[0].line, 1048002);
        QCOMPARE(sparse.rows[0].cells.size(), 1);

        // Three stages of damage: a ZIP signature with no archive behind it, workbook XML that
        // breaks off, and valid XML that lists no sheet.
        QVERIFY_THROWS_EXCEPTION(SheetReadError, readXlsx(QByteArray("PK\x03\x04 not really")));
        QVERIFY_THROWS_EXCEPTION(SheetReadError, readXlsx(makeZip({{"xl/workbook.xml", "<workbook><sheets>"}})));
        QVERIFY_THROWS_EXCEPTION(SheetReadError, readXlsx(makeZip({{"xl/workbook.xml", "<workbook/>"}})));
        // Columns past the limit are left out; a cell's text is cut at its limit.
        const SheetTable wide = readDelimitedText(QString(200, u';') + QStringLiteral("x\n") + QString(20000, u'y'));
        QCOMPARE(wide.rows.size(), 1);
        QCOMPARE(wide.rows[0].cells.size(), 1);
        QCOMPARE(wide.rows[0].cells[0].text.size(), sheet_limits::kMaxCellChars);
    }

    void numberFormats() {
        // Built-in formats are known by their number and come without a code. The ones from 164 on
        // are custom and are classified by their code.
        QCOMPARE(classifyNumberFormat(0, {}), SheetCell::Kind::number);
        QCOMPARE(classifyNumberFormat(21, {}), SheetCell::Kind::time);
        QCOMPARE(classifyNumberFormat(14, {}), SheetCell::Kind::date);
        QCOMPARE(classifyNumberFormat(164, QStringLiteral("[h]:mm:ss")), SheetCell::Kind::time);
        // Next to seconds, mm means minutes, so this is a time; in dd/mm/yyyy the same letters are
        // the month.
        QCOMPARE(classifyNumberFormat(165, QStringLiteral("mm:ss")), SheetCell::Kind::time);
        // A format with both a date and a time counts as a date, so such a cell is not taken for a
        // duration.
        QCOMPARE(classifyNumberFormat(166, QStringLiteral("dd/mm/yyyy\\ hh:mm")), SheetCell::Kind::date);
        // Letters in brackets or quotes are not format codes: the quoted h must not make this a
        // time, nor the d of Red make the next one a date. The [h] above is the exception,
        // standing for elapsed hours.
        QCOMPARE(classifyNumberFormat(167, QStringLiteral("[$-40C]General\" h\"")), SheetCell::Kind::number);
        QCOMPARE(classifyNumberFormat(168, QStringLiteral("[Red]0.00")), SheetCell::Kind::number);
        // The result is a fraction of a day, as spreadsheets store time: 90 of 1440 minutes is
        // 0.0625.
        QCOMPARE(parseIsoDurationDays(u"PT01H30M00S").value_or(-1), 90.0 / 1440.0);
        // A P with no amount after it is not a duration of zero but an unreadable one.
        QVERIFY(!parseIsoDurationDays(u"P"));
    }
};

QTEST_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
