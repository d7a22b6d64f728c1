#pragma once

#include "spreadsheet/sheet_table.h"

#include <QByteArray>
#include <QChar>
#include <optional>

namespace cuevane {

// Text as a spreadsheet saves it: UTF-8 with or without a byte-order mark, UTF-16 with one (Excel's
// "Unicode text"), otherwise Windows-1252 (what French Excel writes by default).
QString decodeSpreadsheetText(const QByteArray& bytes);

// The separator of a CSV: tab, semicolon or comma, whichever splits the first lines most consistently.
QChar detectDelimiter(const QString& text);

// CSV/TSV per RFC 4180 (quoted fields may hold separators, quotes doubled and line breaks), tolerant of
// what spreadsheets write (CR, LF or CRLF; a missing final line break). Throws SheetReadError beyond
// sheet_limits::kMaxRows rows that hold anything.
SheetTable readDelimitedText(const QString& text, std::optional<QChar> delimiter = std::nullopt);

}  // namespace cuevane
