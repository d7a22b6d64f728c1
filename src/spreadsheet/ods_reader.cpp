/*
 * Reads one sheet out of an OpenDocument archive by streaming its content.xml once. Styles met
 * before the tables tell which sheets are hidden, and every top-level table is listed by name
 * while only the chosen one has its rows read. Repeat counts are expanded for filled cells and
 * rows, whereas empty ones merely advance the column or line counter. Typed cells take their value
 * from attributes, and the displayed text is what remains when that value cannot be read. Errors
 * surface as SheetReadError.
 */
#include "spreadsheet/ods_reader.h"

#include "spreadsheet/xml_part.h"
#include "spreadsheet/zip_archive.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <optional>

namespace cuevane {

namespace {

using Kind = SheetCell::Kind;

// Matches on the local name alone, whatever the namespace prefix. An absent attribute gives an
// empty view, like one with an empty value.
QStringView attribute(const QXmlStreamReader& xml, QLatin1StringView name) {
    for (const auto& a : xml.attributes())
        if (a.name() == name) return a.value();
    return {};
}

// Missing, unreadable and below-two counts all mean once. The cap of 16,777,216 keeps the result
// within int whatever number is written.
int repeatCount(const QXmlStreamReader& xml, QLatin1StringView name) {
    bool ok = false;
    const qint64 n = attribute(xml, name).toLongLong(&ok);
    return ok && n > 1 ? int(std::min<qint64>(n, 1 << 24)) : 1;
}

// Whole days are counted from 30 December 1899 and the fraction is the time of day: 1 January 1900
// at 18:00 gives 2.75.
std::optional<double> dateDays(QStringView text) {
    QDateTime when = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime(QDate::fromString(text.toString(), Qt::ISODate), QTime(0, 0));
    if (!when.isValid()) return std::nullopt;
    return double(QDate(1899, 12, 30).daysTo(when.date())) + when.time().msecsSinceStartOfDay() / 86400000.0;
}

// Reads the paragraphs of the current cell up to its end element.
QString cellText(QXmlStreamReader& xml) {
    QString text;
    int paragraphs = 0;
    // The reader must stand on the cell's start element. On return it stands on the matching end
    // element, so the caller's next readNext() carries on after the cell.
    const QString end = xml.name().toString();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // The counter moves only for "p" elements, so the break goes before the second and
            // later paragraphs: "a" and "b" give "a", a line break, "b".
            const bool nextParagraph = xml.name() == QLatin1StringView("p") && paragraphs++ > 0;
            if (nextParagraph || xml.name() == QLatin1StringView("line-break")) text += u'\n';
            else if (xml.name() == QLatin1StringView("s")) {
                bool ok = false;
                // A run of spaces is written as one element with a count. The clamp keeps a huge
                // count from allocating a huge string.
                const int n = attribute(xml, QLatin1StringView("c")).toInt(&ok);
                text += QString(ok ? std::clamp(n, 1, 100) : 1, u' ');
            } else if (xml.name() == QLatin1StringView("tab")) text += u'\t';
            else if (xml.name() == QLatin1StringView("annotation")) xml.skipCurrentElement();
        } else if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isEndElement() && xml.name() == end) {
            break;
        }
        // Cut on each pass, not once at the end, so a very long cell does not build up in memory.
        if (text.size() > sheet_limits::kMaxCellChars) text.truncate(sheet_limits::kMaxCellChars);
    }
    return text;
}

}  // namespace

std::optional<double> parseIsoDurationDays(QStringView text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(-)?P(?:(\\d{1,9})D)?(?:T(?:(\\d{1,9})H)?(?:(\\d{1,9})M)?(?:(\\d{1,9}(?:[.,]\\d{1,9})?)S)?)?$"));
    const auto m = pattern.match(text);
    // The length test turns away "P" and "PT", which the pattern lets through because each of its
    // parts is optional.
    if (!m.hasMatch() || text.size() < 3) return std::nullopt;
    // Parts that are absent convert to 0. "PT01H30M00S" gives 3600 + 1800 = 5400 seconds, which is
    // 0.0625 days.
    const double seconds = m.capturedView(2).toDouble() * 86400.0 + m.capturedView(3).toDouble() * 3600.0 +
                           m.capturedView(4).toDouble() * 60.0 + m.captured(5).replace(u',', u'.').toDouble();
    return (m.capturedView(1).isEmpty() ? 1.0 : -1.0) * seconds / 86400.0;
}

bool isOdsArchive(const ZipArchive& zip) {
    try {
        const auto mimetype = zip.read(QStringLiteral("mimetype"), 256);
        // A prefix test, so the template type, which adds "-template", is accepted as well.
        return mimetype && mimetype->startsWith("application/vnd.oasis.opendocument.spreadsheet");
    } catch (const SheetReadError&) {
        return false;  // read as a workbook then, which says what is wrong with it
    }
}

SheetTable readOds(const QByteArray& bytes, int sheetIndex) { return readOds(ZipArchive(bytes), sheetIndex); }

SheetTable readOds(const ZipArchive& zip, int sheetIndex) {
    const auto content = zip.read(QStringLiteral("content.xml"), sheet_limits::kMaxArchivePartBytes);
    if (!content) throw SheetReadError("partie manquante dans le classeur: content.xml");

    SheetTable table;
    QXmlStreamReader xml(*content);
    openXmlPart(xml, QStringLiteral("content.xml"));
    // Table styles that hide their sheet: the automatic styles come before the tables that use them.
    QSet<QString> hiddenStyles;
    QString styleName;
    bool tableStyle = false;
    // Taken before the loop, because sheetIndex is overwritten once the first visible sheet is
    // found.
    const bool firstVisible = sheetIndex == kFirstVisibleSheet;
    int tableDepth = 0, sheet = -1;
    // Sheet lines passed so far, stored or not. It is 64-bit because repeat counts add up.
    int64_t line = 0;
    SheetRow row;
    int rowRepeat = 1, column = 0;
    // Stores the finished row once per repeat, each copy with its own line number. The limit is
    // checked for every copy, so a filled row with an enormous repeat count throws early.
    auto addRow = [&](int64_t firstLine, int repeat) {
        for (int i = 0; i < repeat; ++i) {
            if (table.rows.size() >= sheet_limits::kMaxRows)
                throw SheetReadError(QStringLiteral("plus de %1 lignes").arg(sheet_limits::kMaxRows - 1).toStdString());
            SheetRow copy = row;
            copy.line = int(std::min<int64_t>(firstLine + i, 1 << 30));
            table.rows.append(std::move(copy));
        }
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (tableDepth == 0 && name == QLatin1StringView("style")) {
                styleName = attribute(xml, QLatin1StringView("name")).toString();
                // Remembered until the next style starts, since the display flag sits in a child
                // element of the style.
                tableStyle = attribute(xml, QLatin1StringView("family")) == u"table";
            } else if (tableDepth == 0 && tableStyle && name == QLatin1StringView("table-properties")) {
                if (attribute(xml, QLatin1StringView("display")) == u"false") hiddenStyles.insert(styleName);
            } else if (name == QLatin1StringView("table") && xml.namespaceUri().endsWith(QLatin1StringView(":table:1.0"))) {
                if (tableDepth++ == 0) {
                    // Hidden sheets are numbered too, so sheet indexes and the positions in
                    // sheetNames agree.
                    ++sheet;
                    const bool hidden = hiddenStyles.contains(attribute(xml, QLatin1StringView("style-name")).toString());
                    table.sheetNames.append(attribute(xml, QLatin1StringView("name")).toString());
                    table.sheetHidden.append(hidden);
                    if (firstVisible && sheetIndex == kFirstVisibleSheet && !hidden) sheetIndex = sheet;
                    line = 0;
                }
                if (tableDepth == 1 && sheet != sheetIndex) {
                    // Skipping consumes the table's end element, so the end branch below never
                    // sees it and the depth has to be lowered here.
                    xml.skipCurrentElement();
                    --tableDepth;
                }
            } else if (tableDepth == 1 && name == QLatin1StringView("table-row")) {
                row = SheetRow{};
                rowRepeat = repeatCount(xml, QLatin1StringView("number-rows-repeated"));
                column = 0;
            } else if (tableDepth == 1 &&
                       (name == QLatin1StringView("table-cell") || name == QLatin1StringView("covered-table-cell"))) {
                const int repeat = repeatCount(xml, QLatin1StringView("number-columns-repeated"));
                // The attributes belong to the start element, so they are copied out before
                // cellText moves the reader on.
                const QString type = attribute(xml, QLatin1StringView("value-type")).toString();
                const QString value = attribute(xml, QLatin1StringView("value")).toString();
                const QString dateValue = attribute(xml, QLatin1StringView("date-value")).toString();
                const QString timeValue = attribute(xml, QLatin1StringView("time-value")).toString();
                const bool covered = name == QLatin1StringView("covered-table-cell");
                // Called for covered cells as well, although their text is then dropped, because
                // it also moves the reader past the cell's content.
                const QString text = cellText(xml);
                SheetCell cell;
                if (!covered) {
                    cell.text = text;
                    if (type == u"float" || type == u"percentage" || type == u"currency") {
                        bool ok = false;
                        const double number = value.toDouble(&ok);
                        // If the value does not parse or is not finite, the cell keeps its
                        // displayed text and its default kind.
                        if (ok && std::isfinite(number)) {
                            cell.kind = Kind::number;
                            cell.text = formatSheetNumber(number);
                        }
                    } else if (type == u"time") {
                        if (const auto days = parseIsoDurationDays(timeValue)) {
                            cell.kind = Kind::time;
                            cell.days = *days;
                            cell.text = formatSheetDays(*days, Kind::time);
                        }
                    } else if (type == u"date") {
                        if (const auto days = dateDays(dateValue)) {
                            cell.kind = Kind::date;
                            cell.days = *days;
                            cell.text = formatSheetDays(*days, Kind::date);
                        }
                    }
                }
                if (cell.isEmpty()) {
                    // Empty cells only move the column on; the gap is filled if a filled cell
                    // follows. With a value in the first column, an empty cell repeated three
                    // times and another value, the second lands at index 4 after three padding
                    // cells.
                    column = int(std::min<int64_t>(int64_t(column) + repeat, 1 << 30));
                    continue;
                }
                for (int i = 0; i < repeat && column < sheet_limits::kMaxColumns; ++i, ++column) {
                    while (row.cells.size() < column) row.cells.append(SheetCell{});
                    row.cells.append(cell);
                }
            }
        } else if (xml.isEndElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1StringView("table") && xml.namespaceUri().endsWith(QLatin1StringView(":table:1.0"))) {
                --tableDepth;
            } else if (tableDepth == 1 && name == QLatin1StringView("table-row")) {
                if (!row.cells.isEmpty()) addRow(line + 1, rowRepeat);
                line += rowRepeat;
            }
        }
    }
    // The loop also ends on malformed XML, so the error has to be checked before the table is
    // used.
    if (xml.hasError()) throw SheetReadError(("XML illisible dans content.xml: " + xml.errorString()).toStdString());
    if (firstVisible && sheetIndex == kFirstVisibleSheet && sheet >= 0)
        return readOds(zip, 0);  // every sheet hidden: the first, as a spreadsheet program would open it
    // After the loop, sheet is the index of the last table, or -1 if there was none.
    if (sheetIndex < 0 || sheetIndex > sheet) throw SheetReadError("feuille introuvable dans le classeur");
    table.sheetIndex = sheetIndex;
    return table;
}

}  // namespace cuevane
