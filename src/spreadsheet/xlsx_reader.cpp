/*
 * Reads one sheet of an XLSX archive into a SheetTable. readXlsx first takes the sheet list from
 * the workbook part and settles which sheet to read, then loads the shared strings and the kind of
 * each style, because cells refer to both by index. It then streams the sheet's XML, building one
 * row at a time and keeping those that hold something. Problems that stop the reading are thrown
 * as SheetReadError, while a missing strings or styles part just leaves its list empty.
 */
#include "spreadsheet/xlsx_reader.h"

#include "spreadsheet/xml_part.h"
#include "spreadsheet/zip_archive.h"

#include <QHash>
#include <QXmlStreamReader>
#include <climits>
#include <cmath>
#include <vector>

namespace cuevane {

namespace {

using Kind = SheetCell::Kind;

// For the parts a workbook cannot do without: the workbook itself and the chosen sheet. Optional
// parts call zip.read directly and carry on without them.
QByteArray requirePart(const ZipArchive& zip, const QString& name) {
    auto part = zip.read(name, sheet_limits::kMaxArchivePartBytes);
    if (!part) throw SheetReadError(("partie manquante dans le classeur: " + name).toStdString());
    return *part;
}

// QXmlStreamReader reports broken XML by making atEnd() true, so a reading loop simply stops. Call
// this after the loop, or a damaged part would pass for a short one.
void checkXml(const QXmlStreamReader& xml, const QString& part) {
    if (xml.hasError()) throw SheetReadError(("XML illisible dans " + part + ": " + xml.errorString()).toStdString());
}

// A missing attribute gives an empty view, which toInt() reads as 0. The view may point into the
// reader's data, so use it or copy it before the next readNext().
QStringView attribute(const QXmlStreamReader& xml, QLatin1StringView name) {
    // Prefixes differ between writers (r:id, x:id...): the local name decides.
    for (const auto& a : xml.attributes())
        if (a.name() == name) return a.value();
    return {};
}

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// OOXML writes characters that XML cannot hold (a carriage return, control characters) as "_x000D_", and
// an underscore that would read as one as "_x005F_".
QString decodeEscapes(const QString& text) {
    if (!text.contains(QLatin1StringView("_x"))) return text;
    QString out;
    out.reserve(text.size());
    // In "a_x000D_b" the match starts at 1: the four digits give 13, a carriage return, and i
    // lands on the closing underscore so that the loop goes on with "b". Decoded output is not
    // scanned again, so "_x005F_x000D_" gives the literal text "_x000D_".
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            int code = 0;
            bool hex = true;
            for (int k = 2; k < 6 && hex; ++k) {
                // A digit that is not hexadecimal ends the loop and drops the code; the underscore
                // is then copied as plain text.
                const int d = hexDigit(text[i + k]);
                hex = d >= 0;
                code = code * 16 + d;
            }
            if (hex) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Text of every <t> under the current element (rich text runs), leaving phonetic guides out.
QString collectText(QXmlStreamReader& xml) {
    // Expects the reader on a start element and leaves it on the matching end element, so the
    // caller's loop can carry on from there.
    QString text;
    const QString end = xml.name().toString();
    // Counts the open rPh elements; a <t> inside one is a reading aid and would otherwise be added
    // to the cell's text.
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1StringView("rPh")) ++phonetic;
            else if (xml.name() == QLatin1StringView("t") && phonetic == 0) {
                text += decodeEscapes(xml.readElementText(QXmlStreamReader::IncludeChildElements));
                // Cut after each run, so that a cell of many runs does not pile up text beyond the
                // limit.
                if (text.size() > sheet_limits::kMaxCellChars) text.truncate(sheet_limits::kMaxCellChars);
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1StringView("rPh")) --phonetic;
            else if (xml.name() == end) break;
        }
    }
    return text;
}

// The shared strings in one buffer: a workbook of millions of tiny strings costs its characters and an
// offset each, and is refused past what a sheet could use.
class SharedStrings {
public:
    // Both limits are checked before anything is stored. Empty strings are stored too, since cells
    // refer to strings by position.
    void append(const QString& text) {
        if (ends_.size() >= size_t(sheet_limits::kMaxSharedStrings))
            throw SheetReadError(
                QStringLiteral("plus de %1 textes partagés dans le classeur").arg(sheet_limits::kMaxSharedStrings).toStdString());
        if (text_.size() + text.size() > sheet_limits::kMaxSharedStringChars)
            throw SheetReadError(QStringLiteral("textes partagés du classeur trop longs (plus de %1 caractères)")
                                     .arg(sheet_limits::kMaxSharedStringChars)
                                     .toStdString());
        text_ += text;
        ends_.push_back(text_.size());
    }
    qsizetype size() const { return qsizetype(ends_.size()); }
    // Requires 0 <= i < size(). After "ab", "" and "cde" the ends are 2, 2 and 5: string 1 runs
    // from 2 to 2 and is empty, string 2 runs from 2 to 5.
    QString at(qsizetype i) const {
        const qsizetype begin = i == 0 ? 0 : ends_[size_t(i - 1)];
        return text_.mid(begin, ends_[size_t(i)] - begin);
    }

private:
    QString text_;
    std::vector<qsizetype> ends_;
};

SharedStrings readSharedStrings(const ZipArchive& zip) {
    SharedStrings strings;
    const auto part = zip.read(QStringLiteral("xl/sharedStrings.xml"), sheet_limits::kMaxArchivePartBytes);
    // A workbook may have no shared strings, for instance when its cells hold just numbers or
    // inline text.
    if (!part) return strings;
    QXmlStreamReader xml(*part);
    openXmlPart(xml, QStringLiteral("sharedStrings.xml"));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1StringView("si")) strings.append(collectText(xml));
    }
    checkXml(xml, QStringLiteral("sharedStrings.xml"));
    return strings;
}

// The kind of each cell style (the s attribute of a cell indexes cellXfs).
QList<Kind> readStyleKinds(const ZipArchive& zip) {
    QList<Kind> kinds;
    const auto part = zip.read(QStringLiteral("xl/styles.xml"), sheet_limits::kMaxArchivePartBytes);
    // With no styles, readXlsx takes numeric cells as plain numbers.
    if (!part) return kinds;
    QHash<int, QString> codes;
    QXmlStreamReader xml(*part);
    openXmlPart(xml, QStringLiteral("styles.xml"));
    // The xf elements under cellStyleXfs describe named styles; counting them would shift the
    // indices that cells use.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1StringView("numFmt"))
                codes.insert(attribute(xml, QLatin1StringView("numFmtId")).toInt(),
                             attribute(xml, QLatin1StringView("formatCode")).toString());
            else if (xml.name() == QLatin1StringView("cellXfs")) inCellXfs = true;
            else if (inCellXfs && xml.name() == QLatin1StringView("xf")) {
                const int id = attribute(xml, QLatin1StringView("numFmtId")).toInt();
                // A built-in format has no numFmt element, so its code is empty here and the id
                // alone decides.
                kinds.append(classifyNumberFormat(id, codes.value(id)));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1StringView("cellXfs")) {
            inCellXfs = false;
        }
    }
    checkXml(xml, QStringLiteral("styles.xml"));
    return kinds;
}

// relationId is the key that sheetPath looks up to find the sheet's part.
struct SheetEntry {
    QString name;
    QString relationId;
    bool hidden = false;
};

struct Workbook {
    QList<SheetEntry> sheets;
    bool date1904 = false;  // dates count from 1904-01-01 (old Mac workbooks), not 1899-12-30
};

// XML booleans have both spellings; a missing attribute counts as false.
bool isTrue(QStringView value) { return value == u"1" || value == u"true"; }

Workbook readWorkbook(const ZipArchive& zip) {
    Workbook book;
    QXmlStreamReader xml(requirePart(zip, QStringLiteral("xl/workbook.xml")));
    openXmlPart(xml, QStringLiteral("workbook.xml"));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1StringView("sheet")) {
            const QStringView state = attribute(xml, QLatin1StringView("state"));
            // The name "id" matches r:id and not sheetId, because the whole local name is
            // compared. The list keeps the workbook's order, which sheetIndex counts in.
            book.sheets.append({attribute(xml, QLatin1StringView("name")).toString(),
                                attribute(xml, QLatin1StringView("id")).toString(),
                                state == u"hidden" || state == u"veryHidden"});
        } else if (xml.name() == QLatin1StringView("workbookPr")) {
            book.date1904 = isTrue(attribute(xml, QLatin1StringView("date1904")));
        }
    }
    checkXml(xml, QStringLiteral("workbook.xml"));
    // Guarantees at least one entry, so readXlsx can fall back on sheet 0 when all of them are
    // hidden.
    if (book.sheets.isEmpty()) throw SheetReadError("le classeur n'a aucune feuille");
    return book;
}

// Part names need not follow the order of the sheets, so the relationship decides.
QString sheetPath(const ZipArchive& zip, const QString& relationId, int index) {
    if (const auto rels = zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"), sheet_limits::kMaxArchivePartBytes)) {
        QXmlStreamReader xml(*rels);
        openXmlPart(xml, QStringLiteral("workbook.xml.rels"));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1StringView("Relationship") &&
                attribute(xml, QLatin1StringView("Id")) == relationId) {
                const QString target = attribute(xml, QLatin1StringView("Target")).toString();
                // A target is relative to xl/ unless it starts with a slash:
                // "worksheets/sheet2.xml" and "/xl/worksheets/sheet2.xml" both give
                // "xl/worksheets/sheet2.xml".
                return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            }
        }
    }
    // With no matching relationship, the usual name for that position is tried: index 0 gives
    // sheet1.xml. If it is not there either, requirePart throws.
    return QStringLiteral("xl/worksheets/sheet%1.xml").arg(index + 1);
}

// "B12" gives column 1; none for a reference that is not one.
int columnOf(QStringView reference) {
    int column = 0, letters = 0;
    for (const QChar c : reference) {
        if (c >= u'A' && c <= u'Z') {
            // Three letters are enough for an Excel sheet, and the limit keeps the sum far from
            // overflowing.
            if (++letters > 3) return -1;
            // Base 26 with A as 1, not 0: "AA" is 1 * 26 + 1 = 27, returned as 26.
            column = column * 26 + (c.unicode() - u'A' + 1);
        } else {
            break;
        }
    }
    return letters == 0 ? -1 : column - 1;
}

}  // namespace

SheetCell::Kind classifyNumberFormat(int id, const QString& code) {
    // Built-in ids are settled first, whatever the code says.
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return Kind::date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return Kind::time;
    if (code.isEmpty()) return Kind::number;
    // Letters inside quotes, after a backslash or in [colour]/[$-locale] brackets are not format letters;
    // [h], [m] and [s] are elapsed time.
    QString letters;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            // An unclosed quote or bracket runs to the end of the code and ends the loop.
            i = close < 0 ? code.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // The next character is a literal, a width or a fill, not a format letter.
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            const QString inside = code.mid(i + 1, (close < 0 ? code.size() : close) - i - 1).toLower();
            // "[h]:mm:ss" keeps its h and reads as a time. "[Red]0.00" loses "red", whose d would
            // otherwise make it a date.
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" || inside == u"s" || inside == u"ss")
                letters += inside;
            i = close < 0 ? code.size() : close;
        } else {
            letters += c.toLower();
        }
    }
    // Dates are tested first because a format such as "dd/mm/yyyy hh:mm" has an h as well.
    if (letters.contains(u'y') || letters.contains(u'd')) return Kind::date;
    if (letters.contains(u'h') || letters.contains(u's')) return Kind::time;
    return Kind::number;
}

SheetTable readXlsx(const QByteArray& bytes, int sheetIndex) { return readXlsx(ZipArchive(bytes), sheetIndex); }

SheetTable readXlsx(const ZipArchive& zip, int sheetIndex) {
    const Workbook book = readWorkbook(zip);
    const QList<SheetEntry>& sheets = book.sheets;
    if (sheetIndex == kFirstVisibleSheet) {
        // Sheet 0 stands when the loop finds no visible sheet.
        sheetIndex = 0;
        for (qsizetype i = 0; i < sheets.size(); ++i)
            if (!sheets[i].hidden) {
                sheetIndex = int(i);
                break;
            }
    }
    if (sheetIndex < 0 || sheetIndex >= sheets.size()) throw SheetReadError("feuille introuvable dans le classeur");
    const SharedStrings shared = readSharedStrings(zip);
    const QList<Kind> styles = readStyleKinds(zip);
    const QString path = sheetPath(zip, sheets[sheetIndex].relationId, sheetIndex);
    // Date values in days from 1899-12-30, whichever epoch the workbook counts from.
    const double dateOffset = book.date1904 ? 1462 : 0;

    SheetTable table;
    for (const auto& s : sheets) {
        table.sheetNames.append(s.name);
        table.sheetHidden.append(s.hidden);
    }
    table.sheetIndex = sheetIndex;
    QXmlStreamReader xml(requirePart(zip, path));
    openXmlPart(xml, path);
    SheetRow row;
    int nextRow = 1, nextColumn = 0;
    bool inRow = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1StringView("row")) {
            const int r = attribute(xml, QLatin1StringView("r")).toInt();
            row = SheetRow{};
            // A row without a number follows the one before it; a row with one may jump ahead, and
            // the count goes on from there.
            row.line = r > 0 ? r : nextRow;
            // Stops at INT_MAX, where adding 1 would overflow.
            nextRow = row.line < INT_MAX ? row.line + 1 : INT_MAX;
            nextColumn = 0;
            inRow = true;
        } else if (inRow && xml.isStartElement() && xml.name() == QLatin1StringView("c")) {
            const QStringView ref = attribute(xml, QLatin1StringView("r"));
            // A cell without a reference sits just after the previous one. A reference that does
            // not read gives -1, and the cell is skipped below.
            const int column = ref.isEmpty() ? nextColumn : columnOf(ref);
            const QString type = attribute(xml, QLatin1StringView("t")).toString();
            const int style = attribute(xml, QLatin1StringView("s")).toInt();
            nextColumn = column + 1;
            QString value, inlineText;
            bool hasInline = false;
            // Reads up to the end of the cell, taking the stored value or the inline text. A
            // formula is passed over; its last computed result is what <v> holds.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1StringView("v")) {
                    value = xml.readElementText();
                } else if (xml.isStartElement() && xml.name() == QLatin1StringView("is")) {
                    inlineText = collectText(xml);
                    hasInline = true;
                } else if (xml.isEndElement() && xml.name() == QLatin1StringView("c")) {
                    break;
                }
            }
            // Tested after the cell has been read through, so that the reader is already past the
            // skipped cell.
            if (column < 0 || column >= sheet_limits::kMaxColumns) continue;
            SheetCell cell;
            if (type == u"s") {
                bool ok = false;
                const int index = value.toInt(&ok);
                // An index out of range leaves the text empty, and the cell is dropped below.
                if (ok && index >= 0 && index < shared.size()) cell.text = shared.at(index);
            } else if (type == u"inlineStr" || hasInline) {
                cell.text = inlineText;
            } else if (type == u"str") {
                cell.text = decodeEscapes(value);
            } else if (type == u"e" || type == u"d") {
                cell.text = value;
            } else if (type == u"b") {
                // The words a French Excel shows for a boolean.
                cell.text = value == u"1" ? QStringLiteral("VRAI") : QStringLiteral("FAUX");
            } else if (!value.isEmpty()) {
                bool ok = false;
                const double number = value.toDouble(&ok);
                if (!ok || !std::isfinite(number)) {
                    cell.text = value;
                } else {
                    // A cell without a style attribute takes style 0; an index past the list
                    // counts as a plain number.
                    const Kind kind = style >= 0 && style < styles.size() ? styles[style] : Kind::number;
                    cell.kind = kind;
                    if (kind == Kind::number) {
                        cell.text = formatSheetNumber(number);
                    } else {
                        // Only dates depend on the epoch. In a 1904 workbook, date 0 becomes day
                        // 1462, while a time of 0.5 stays 12:00:00.
                        cell.days = kind == Kind::date ? number + dateOffset : number;
                        cell.text = formatSheetDays(cell.days, kind);
                    }
                }
            }
            if (cell.text.size() > sheet_limits::kMaxCellChars) cell.text.truncate(sheet_limits::kMaxCellChars);
            if (cell.isEmpty()) continue;
            // The position in row.cells is the column. A gap is filled with empty cells: B then D
            // gives four cells, with 0 and 2 empty. A column met again replaces the earlier cell.
            if (column < row.cells.size()) {
                row.cells[column] = std::move(cell);
            } else {
                while (row.cells.size() < column) row.cells.append(SheetCell{});
                row.cells.append(std::move(cell));
            }
        } else if (inRow && xml.isEndElement() && xml.name() == QLatin1StringView("row")) {
            inRow = false;
            // Rows with nothing to show are dropped before the count, so blank formatted rows do
            // not use up the limit. The rows kept still carry their own numbers.
            if (row.cells.isEmpty()) continue;
            if (table.rows.size() >= sheet_limits::kMaxRows)
                throw SheetReadError(QStringLiteral("plus de %1 lignes").arg(sheet_limits::kMaxRows - 1).toStdString());
            table.rows.append(std::move(row));
            row = SheetRow{};
        }
    }
    // A sheet that breaks off midway is refused here, not returned with the rows read so far.
    checkXml(xml, path);
    return table;
}

}  // namespace cuevane
