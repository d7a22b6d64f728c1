/*
 * Turns the bytes of a delimited text export into a table of cells in two steps: decoding to
 * Unicode, then splitting into rows and fields. If the caller gives no separator, one is guessed
 * from the opening lines before the split. The splitter is a single pass over the characters with
 * a few flags for the current field. Blank rows are dropped, but each kept row remembers the line
 * of the text it started on.
 */
#include "spreadsheet/delimited_text.h"

#include <QStringDecoder>
#include <array>

namespace cuevane {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80–0x9F; the five unassigned bytes stay as they are.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One byte gives exactly one character, so the output is sized once and written in place.
QString decodeCp1252(const QByteArray& bytes) {
    QString out;
    out.resize(bytes.size());
    QChar* to = out.data();
    for (const char c : bytes) {
        // char may be signed; without the cast, bytes from 0x80 up could turn negative and miss
        // the table.
        const auto b = static_cast<unsigned char>(c);
        *to++ = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(char16_t(b));
    }
    return out;
}

QString decodeStrict(const QByteArray& bytes, QStringConverter::Encoding encoding, bool* ok) {
    // Stateless makes a sequence cut off at the end of the input count as an error, instead of
    // being held back for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // decode() returns a lazy result; storing it in a QString runs the conversion, which has to
    // happen before hasError() is asked.
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return text;
}

}  // namespace

QString decodeSpreadsheetText(const QByteArray& bytes) {
    bool ok = false;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QString text = decodeStrict(bytes.mid(3), QStringConverter::Utf8, &ok);
        return ok ? text : decodeCp1252(bytes.mid(3));
    }
    // With a UTF-16 mark the encoding is settled, so ok is not looked at and malformed units stay
    // as the decoder replaced them.
    if (bytes.startsWith("\xFF\xFE")) return decodeStrict(bytes.mid(2), QStringConverter::Utf16LE, &ok);
    if (bytes.startsWith("\xFE\xFF")) return decodeStrict(bytes.mid(2), QStringConverter::Utf16BE, &ok);
    // Strict UTF-8 serves as the test between the two encodings: a Windows-1252 "é" is the byte
    // 0xE9, which is an error in UTF-8 when a plain letter follows.
    QString text = decodeStrict(bytes, QStringConverter::Utf8, &ok);
    return ok ? text : decodeCp1252(bytes);
}

QChar detectDelimiter(const QString& text) {
    constexpr std::array<char16_t, 3> candidates = {u'\t', u';', u','};
    constexpr int kLines = 20;
    // Occurrences per candidate and per line, for the first 20 lines; separators and line breaks
    // inside quotes are not counted.
    std::array<std::array<int, kLines>, 3> counts{};
    int lines = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size() && lines < kLines; ++i) {
        const QChar c = text[i];
        // A doubled quote flips the flag twice and so leaves it as it was.
        if (c == u'"') quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r')) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            ++lines;
        } else if (!quoted) {
            for (size_t k = 0; k < candidates.size(); ++k)
                if (c == candidates[k]) ++counts[k][size_t(lines)];
        }
    }
    // Counts the last line when no break ends it. After a final break this adds an empty line,
    // which matches no candidate and so leaves the ranking alone.
    if (lines < kLines && !text.isEmpty()) ++lines;
    // The separator splits every line into the same number of fields; ties go to the rarer character in
    // ordinary text (a comma inside "2,5" must not win over the semicolons around it).
    size_t best = 1;
    int bestScore = -1;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const int first = counts[k][0];
        // A candidate absent from the first line is out, however often it appears later.
        if (first == 0) continue;
        int score = 0;
        for (int l = 0; l < lines; ++l) score += counts[k][size_t(l)] == first ? 1 : 0;
        // Strictly greater, so the earlier candidate keeps a tie. With "a;2,5" and "b;3,5",
        // semicolon and comma both score 2 and the semicolon stays.
        if (score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return bestScore < 0 ? QChar(u',') : QChar(candidates[best]);
}

SheetTable readDelimitedText(const QString& text, std::optional<QChar> delimiter) {
    const QChar separator = delimiter ? *delimiter : detectDelimiter(text);
    SheetTable table;
    SheetRow row;
    QString field;
    int line = 1;
    row.line = 1;
    bool inQuotes = false, fieldStarted = false, wasQuoted = false;
    // Closes the current field. Cells past the column limit are dropped, but the field state is
    // reset all the same. Quoted text keeps its outer spaces, unquoted text is trimmed.
    auto endField = [&] {
        if (row.cells.size() < sheet_limits::kMaxColumns) {
            SheetCell cell;
            cell.text = wasQuoted ? field : field.trimmed();
            if (cell.text.size() > sheet_limits::kMaxCellChars) cell.text.truncate(sheet_limits::kMaxCellChars);
            row.cells.append(std::move(cell));
        }
        field.clear();
        fieldStarted = wasQuoted = false;
    };
    // Closes the row. A row with no filled cell is not stored and does not count towards the row
    // limit; a stored one loses its trailing empty cells.
    auto endRow = [&] {
        endField();
        bool any = false;
        for (const auto& cell : row.cells) any = any || !cell.isEmpty();
        if (any) {
            if (table.rows.size() >= sheet_limits::kMaxRows)
                throw SheetReadError(QStringLiteral("plus de %1 lignes").arg(sheet_limits::kMaxRows - 1).toStdString());
            while (!row.cells.isEmpty() && row.cells.last().isEmpty()) row.cells.removeLast();
            table.rows.append(std::move(row));
        }
        // row may have been moved from, so it is replaced before reuse. The caller has already
        // advanced line, which makes it the starting line of the next row.
        row = SheetRow{};
        row.line = line;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // A break inside quotes belongs to the field but still advances the line number.
                // For CRLF only the LF counts, so the pair adds one.
                if (c == u'\n' || (c == u'\r' && !(i + 1 < n && text[i + 1] == u'\n'))) ++line;
                // Growth stops one character past the limit, so an unclosed quote cannot gather
                // the rest of a large text; endField cuts the result to size.
                if (field.size() <= sheet_limits::kMaxCellChars) field += c;
            }
            continue;
        }
        if (c == separator) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            ++line;
            endRow();
        } else if (c == u'"' && !fieldStarted) {
            // A quote opens a quoted field only as its first character. After anything else, even
            // a space, it is kept as ordinary text.
            inQuotes = wasQuoted = fieldStarted = true;
        } else {
            fieldStarted = true;
            if (field.size() <= sheet_limits::kMaxCellChars) field += c;
        }
    }
    // Stores a last row that has no line break after it. An unclosed quote ends here too, and its
    // text is kept.
    if (fieldStarted || !row.cells.isEmpty()) endRow();
    return table;
}

}  // namespace cuevane
