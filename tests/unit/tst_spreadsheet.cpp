// Rundowns from spreadsheets and back: files saved by LibreOffice Calc and openpyxl, pastes, durations as
// people type them, the mapping of columns, export round trips and the bounds on what a file may hold.
#include "services/spreadsheet/delimited_text.h"
#include "services/spreadsheet/ods_reader.h"
#include "services/spreadsheet/rundown_columns.h"
#include "services/spreadsheet/rundown_export.h"
#include "services/spreadsheet/spreadsheet_file.h"
#include "services/spreadsheet/xlsx_reader.h"

#include <QTest>
#include "zip_builder.h"

using namespace cuevane;
using cuevane::test::makeZip;

namespace {

QString fixture(const char* name) { return QStringLiteral(CUEVANE_SOURCE_DIR "/tests/fixtures/spreadsheet/") + name; }

QByteArray odsWithRows(const QByteArray& rows) {
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"S\">" + rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    return makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

RundownImport importOf(const SheetTable& table) {
    const bool header = looksLikeHeaderRow(table);
    return buildRundown(table, guessRundownColumns(table, header), header);
}

QString describe(const Cuevane& t) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(t.title(), t.speaker())
        .arg(t.durationMs())
        .arg(t.notes())
        .arg(t.fixedStart() ? formatTimeOfDay(*t.fixedStart()) : QString(), t.endAt() ? formatTimeOfDay(*t.endAt()) : QString());
}

QStringList describe(const RundownImport& result) {
    QStringList out;
    for (const auto& t : result.timers) out << describe(t);
    for (const auto& p : result.problems) out << QStringLiteral("ligne %1: %2").arg(p.line).arg(p.reason);
    return out;
}

}  // namespace

class TestSpreadsheet : public QObject {
    Q_OBJECT
private slots:
    void durationsAsPeopleTypeThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");  // -1: does not read
        const qint64 min = 60000;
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
        QTest::newRow("5 min 30") << "5 min 30" << 330000LL;
        QTest::newRow("French decimal") << "2,5" << 150000LL;
        QTest::newRow("decimal point") << "2.5" << 150000LL;
        QTest::newRow("no-break space") << QString::fromUtf8("5\u00a0min") << 5 * min;
        QTest::newRow("zero reads") << "0" << 0LL;
        QTest::newRow("word") << "bientôt" << -1LL;
        QTest::newRow("seconds over 59") << "5:75" << -1LL;
        QTest::newRow("minutes over 59") << "1:75:00" << -1LL;
        QTest::newRow("units out of order") << "30 min 1 h" << -1LL;
        QTest::newRow("trailing text") << "5 min environ" << -1LL;
        QTest::newRow("negative") << "-5" << -1LL;
        QTest::newRow("date") << "2026-12-17" << -1LL;
        QTest::newRow("over 999 h") << "1000:00:00" << -1LL;
        QTest::newRow("digits that would overflow") << "99999999999999999999" << -1LL;
        QTest::newRow("empty") << "" << -1LL;
    }
    void durationsAsPeopleTypeThem() {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto read = parseDurationText(text);
        QCOMPARE(read ? qint64(*read) : -1LL, ms);
    }

    void headersInFrenchAndEnglish() {
        const QList<std::pair<QString, RundownColumn>> cases = {
            {"Titre", RundownColumn::title},        {"Title", RundownColumn::title},
            {"Intervenant", RundownColumn::speaker}, {"Orateur", RundownColumn::speaker},
            {"SPEAKER", RundownColumn::speaker},     {"Durée", RundownColumn::duration},
            {"Duration (min)", RundownColumn::duration}, {"duree prevue", RundownColumn::duration},
            {"Notes", RundownColumn::notes},         {"Alerte orange", RundownColumn::warnYellow},
            {"Alerte rouge", RundownColumn::warnRed}, {"Début fixe", RundownColumn::fixedStart},
            {"Start time", RundownColumn::fixedStart}, {"Jusqu'à", RundownColumn::endAt},
        };
        for (const auto& [header, column] : cases) {
            const auto guess = guessRundownColumn(header);
            QVERIFY2(guess && *guess == column, qPrintable(header));
        }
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
        QTest::newRow("csv utf-8 semicolons") << fixture("rundown-utf8.csv") << QStringList{"10", "11"};
        QTest::newRow("csv windows-1252 commas") << fixture("rundown-cp1252.csv") << QStringList{"10", "11"};
    }
    void filesSavedByLibreOffice() {
        QFETCH(QString, file);
        QFETCH(QStringList, problemLines);
        const SheetTable table = readSpreadsheetFile(file);
        QVERIFY(looksLikeHeaderRow(table));
        const RundownImport result = importOf(table);
        const QStringList timers = {
            QString::fromUtf8("Accueil|Claire Dubois|600000|Café servi\nà l'entrée||"),
            QString::fromUtf8("Keynote : « la scène de demain »|Inès Moreau|2700000||09:30|"),
            QString::fromUtf8("Table ronde; débat||1800000|Prévoir 4 micros, \"HF\"||"),
            QString::fromUtf8("Pause||900000|||"),
            QString::fromUtf8("Déjeuner||5400000|||"),
            QString::fromUtf8("Clôture|Marc Lefèvre|150000|||"),
        };
        QCOMPARE(describe(result).mid(0, timers.size()), timers);
        QCOMPARE(result.problems.size(), 2);
        QCOMPARE(QString::number(result.problems[0].line), problemLines[0]);
        QCOMPARE(QString::number(result.problems[1].line), problemLines[1]);
        QVERIFY(result.problems[0].reason.contains(QString::fromUtf8("« bientôt »")));
        QVERIFY(result.problems[1].reason.contains(QString::fromUtf8("durée")));
    }

    void workbookSheetsCanBeChosen() {
        for (const char* name : {"rundown-libreoffice.xlsx", "rundown-libreoffice.ods"}) {
            const SheetTable second = readSpreadsheetFile(fixture(name), 1);
            QCOMPARE(second.sheetNames, (QStringList{"Programme", QString::fromUtf8("Réserve")}));
            QCOMPARE(describe(importOf(second)), QStringList{"Rappel||300000|||"});
            QVERIFY_THROWS_EXCEPTION(SheetReadError, readSpreadsheetFile(fixture(name), 2));
        }
    }

    // openpyxl: inline strings, timedelta cells in [h]:mm:ss, a time-of-day cell, merged cells, an empty row.
    void fileWrittenByOpenpyxl() {
        const RundownImport result = importOf(readSpreadsheetFile(fixture("rundown-openpyxl.xlsx")));
        QCOMPARE(describe(result), (QStringList{"Opening|Ada Martin|300000|Lights down|09:00|", "Panel||4500000|||",
                                                "Q&A|Everyone|90000|||", QString::fromUtf8("ligne 6: durée « 2026-12-17 » illisible")}));
    }

    // Cells copied from a spreadsheet program arrive as tab-separated text, usually without headers.
    void pastedCells() {
        const SheetTable table = readPastedCells(QStringLiteral(
            "Accueil\tClaire Dubois\t0:10:00\r\n\"Table ronde\n(2 parties)\"\tPaul\t45\r\nPause\t\t15 min\r\n"));
        QVERIFY(!looksLikeHeaderRow(table));
        const auto columns = guessRundownColumns(table, false);
        QCOMPARE(columns, (QList<RundownColumn>{RundownColumn::title, RundownColumn::speaker, RundownColumn::duration}));
        QCOMPARE(describe(buildRundown(table, columns, false)),
                 (QStringList{"Accueil|Claire Dubois|600000|||", "Table ronde\n(2 parties)|Paul|2700000|||", "Pause||900000|||"}));
        // The operator maps differently: the header switch and a changed column take effect.
        QCOMPARE(describe(buildRundown(table, {RundownColumn::title, RundownColumn::ignore, RundownColumn::duration}, true)),
                 (QStringList{"Table ronde\n(2 parties)||2700000|||", "Pause||900000|||"}));
    }

    void delimitersAndEncodings() {
        QCOMPARE(detectDelimiter(QStringLiteral("Titre;Durée\nA;2,5\nB;5")), QChar(u';'));
        QCOMPARE(detectDelimiter(QStringLiteral("Titre,Durée\nA,\"2,5\"\nB,5")), QChar(u','));
        QCOMPARE(detectDelimiter(QStringLiteral("Titre\tDurée\nA, B\t5")), QChar(u'\t'));
        QCOMPARE(decodeSpreadsheetText(QByteArray("\xEF\xBB\xBF" "Dur\xC3\xA9" "e")), QString::fromUtf8("Durée"));
        QCOMPARE(decodeSpreadsheetText(QByteArray("Dur\xE9" "e \x80")), QString::fromUtf8("Durée €"));
        QCOMPARE(decodeSpreadsheetText(QByteArray("\xFF\xFE" "D\0u\0r\0\xE9\0" "e\0", 12)), QString::fromUtf8("Durée"));
    }

    // Export and import give back the same rundown: separators, quotes and line breaks in the text, the
    // thresholds, the fixed starts and the countdowns to a time of day.
    void exportRoundTrip() {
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
        const auto expected = [&] {
            QStringList out;
            for (const auto& t : timers)
                out << describe(t) + QStringLiteral("|%1|%2").arg(t.warnYellowMs()).arg(t.warnRedMs());
            return out;
        }();
        auto withWarnings = [](const RundownImport& r) {
            QStringList out;
            for (const auto& t : r.timers) out << describe(t) + QStringLiteral("|%1|%2").arg(t.warnYellowMs()).arg(t.warnRedMs());
            for (const auto& p : r.problems) out << p.reason;
            return out;
        };
        const QByteArray csv = encodeRundownCsv(timers);
        QVERIFY(csv.startsWith("\xEF\xBB\xBFTitre;Intervenant;Dur\xC3\xA9" "e;Notes;Alerte orange;Alerte rouge;D\xC3\xA9" "but fixe;Jusqu'\xC3\xA0\r\n"));
        QCOMPARE(withWarnings(importOf(readSpreadsheetBytes(csv, QStringLiteral("r.csv")))), expected);
        QCOMPARE(withWarnings(importOf(readSpreadsheetBytes(encodeRundownCsv(timers, u','), QStringLiteral("r.csv")))), expected);
        const QByteArray xlsx = encodeRundownXlsx(timers);
        QCOMPARE(withWarnings(importOf(readSpreadsheetBytes(xlsx, QStringLiteral("r.xlsx")))), expected);
        // Durations are real time cells.
        const SheetTable table = readXlsx(xlsx);
        QCOMPARE(table.rows[1].cells[2].kind, SheetCell::Kind::time);
        // A rundown that uses no time of day exports no such column.
        QVERIFY(!encodeRundownCsv({Cuevane(QStringLiteral("A"), 60000)}).contains("but fixe"));
    }

    // What a file can make the console hold: rows past the rundown's limit are refused, columns and repeats
    // are bounded, and damaged archives fail with a message instead of a crash.
    void bounds() {
        QByteArray csv = "Titre;Durée\n";
        for (int i = 0; i < 10000; ++i) csv += "T;5\n";
        QCOMPARE(importOf(readSpreadsheetBytes(csv, QStringLiteral("a.csv"))).timers.size(), 10000);
        csv += "T;5\n";
        QVERIFY_THROWS_EXCEPTION(SheetReadError, readSpreadsheetBytes(csv, QStringLiteral("a.csv")));
        // A full rundown as a workbook.
        TimerList full;
        for (int i = 0; i < 10000; ++i) full.append(Cuevane(QStringLiteral("T%1").arg(i), 60000 + i));
        const RundownImport big = importOf(readSpreadsheetBytes(encodeRundownXlsx(full), QStringLiteral("a.xlsx")));
        QCOMPARE(big.timers.size(), 10000);
        QCOMPARE(big.timers.last().durationMs(), 69999);

        // A row repeated a million times (what a careless producer writes for a formatted column).
        const QByteArray repeated = odsWithRows(
            "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell office:value-type=\"string\">"
            "<text:p>T</text:p></table:table-cell></table:table-row>");
        QVERIFY_THROWS_EXCEPTION(SheetReadError, readOds(repeated));
        // Empty rows and cells repeated to the sheet's end cost nothing and keep the line numbers.
        const SheetTable sparse = readOds(odsWithRows(
            "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell table:number-columns-repeated=\"16384\"/>"
            "</table:table-row><table:table-row><table:table-cell table:number-columns-repeated=\"1000000\"/>"
            "<table:table-cell office:value-type=\"string\"><text:p>loin</text:p></table:table-cell>"
            "<table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"1000000\"><text:p>x</text:p></table:table-cell>"
            "</table:table-row><table:table-row><table:table-cell office:value-type=\"string\"><text:p>près</text:p>"
            "</table:table-cell></table:table-row>"));
        QCOMPARE(sparse.rows.size(), 1);
        QCOMPARE(sparse.rows[0].line, 1048002);
        QCOMPARE(sparse.rows[0].cells.size(), 1);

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
        QCOMPARE(classifyNumberFormat(0, {}), SheetCell::Kind::number);
        QCOMPARE(classifyNumberFormat(21, {}), SheetCell::Kind::time);
        QCOMPARE(classifyNumberFormat(14, {}), SheetCell::Kind::date);
        QCOMPARE(classifyNumberFormat(164, QStringLiteral("[h]:mm:ss")), SheetCell::Kind::time);
        QCOMPARE(classifyNumberFormat(165, QStringLiteral("mm:ss")), SheetCell::Kind::time);
        QCOMPARE(classifyNumberFormat(166, QStringLiteral("dd/mm/yyyy\\ hh:mm")), SheetCell::Kind::date);
        QCOMPARE(classifyNumberFormat(167, QStringLiteral("[$-40C]General\" h\"")), SheetCell::Kind::number);
        QCOMPARE(classifyNumberFormat(168, QStringLiteral("[Red]0.00")), SheetCell::Kind::number);
        QCOMPARE(parseIsoDurationDays(u"PT01H30M00S").value_or(-1), 90.0 / 1440.0);
        QVERIFY(!parseIsoDurationDays(u"P"));
    }
};

QTEST_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
