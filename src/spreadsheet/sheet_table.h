#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace cuevane {

// One cell as a spreadsheet shows it. A cell typed as a time or a date also keeps its value in days
// (spreadsheets count time in days: 0.5 is 12:00), so that a duration or a time of day is read from the
// value and not from however the sheet chose to print it.
struct SheetCell {
    enum class Kind { text, number, time, date };
    QString text;
    Kind kind = Kind::text;
    double days = 0;  // time and date cells only

    bool isEmpty() const { return text.trimmed().isEmpty(); }
};

struct SheetRow {
    int line = 0;  // the line (CSV) or row number (XLSX, ODS) the operator sees, from 1
    QList<SheetCell> cells;
};

// The rows of one sheet that hold anything; empty rows are left out, their numbers kept on the others.
struct SheetTable {
    QList<SheetRow> rows;
    QStringList sheetNames;  // XLSX and ODS: every sheet of the workbook, in order
    QList<bool> sheetHidden;  // the same, whether the workbook hides it
    int sheetIndex = 0;
    int columnCount() const;
};

// A file or a paste that cannot be read as a sheet; the message is for the operator.
class SheetReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace sheet_limits {
// Rows that hold something (the header included): one more than the rundown can keep.
constexpr int kMaxRows = 10001;
// Columns read per row; a rundown uses a handful, the rest is ignored.
constexpr int kMaxColumns = 64;
// Characters of one cell; longer text is cut (notes are the longest thing a rundown holds).
constexpr int kMaxCellChars = 10000;
// A file or a paste of more is refused before it is read.
constexpr qint64 kMaxFileBytes = 32LL * 1024 * 1024;
// What one part of an XLSX or ODS archive may expand to (a 10 000-row sheet takes a few MB).
constexpr qint64 kMaxArchivePartBytes = 128LL * 1024 * 1024;
// Shared strings of an XLSX workbook: no more than the cells a sheet can use, and characters for a full
// rundown with long notes.
constexpr qsizetype kMaxSharedStrings = qsizetype(kMaxRows) * kMaxColumns;
constexpr qsizetype kMaxSharedStringChars = 16LL * 1024 * 1024;
}  // namespace sheet_limits

// Which sheet to read when the operator has not chosen: the first one the workbook shows.
constexpr int kFirstVisibleSheet = -1;

}  // namespace cuevane

namespace cuevane {

// How a time or date cell reads: a time as H:MM:SS (hours past 24 for a duration), a date as YYYY-MM-DD
// and its time of day when it has one. Days count from 1899-12-30, as spreadsheets do.
QString formatSheetDays(double days, SheetCell::Kind kind);
// A plain number as a sheet would show it ("5", "2.5").
QString formatSheetNumber(double value);

}  // namespace cuevane
