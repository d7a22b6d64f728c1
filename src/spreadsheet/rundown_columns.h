#pragma once

#include "core/models/cuevane.h"
#include "spreadsheet/sheet_table.h"

#include <QList>
#include <QSet>
#include <QString>
#include <concepts>
#include <optional>

namespace cuevane {

// What a column of a sheet fills in a timer.
enum class RundownColumn {
    ignore,
    title,
    speaker,
    duration,
    notes,
    warnYellow,
    warnRed,
    fixedStart,
    endAt,
    timecodeCue,
    timecodeEnd
};
inline constexpr RundownColumn kRundownColumns[] = {
    RundownColumn::ignore, RundownColumn::title,       RundownColumn::speaker,    RundownColumn::duration,
    RundownColumn::notes,  RundownColumn::warnYellow,  RundownColumn::warnRed,    RundownColumn::fixedStart,
    RundownColumn::endAt,  RundownColumn::timecodeCue, RundownColumn::timecodeEnd};

// The header the console shows and exports for a column ("Titre", "Durée"...; "Ignorer" for none).
QString rundownColumnLabel(RundownColumn column);
// What a header names, in French or English ("Intervenant", "Orateur", "Speaker"...); none when unknown.
std::optional<RundownColumn> guessRundownColumn(const QString& header);
// The row that names the columns (an index into table.rows): among the first rows, the one that names the
// most known columns, so that a title row above it ("Programme du 12 mars") is not taken for it; none when
// no row names any.
std::optional<int> findHeaderRow(const SheetTable& table);
// A column for each column of the sheet: from the header row, or else from what the first rows hold (a
// column of durations, then the first two columns of text as title and speaker). A field is given once.
QList<RundownColumn> guessRundownColumns(const SheetTable& table, std::optional<int> headerRow);
template <std::same_as<bool> B>
QList<RundownColumn> guessRundownColumns(const SheetTable&, B) = delete;  // a row index, not a switch
// Rows that add the others up ("Total", "TOTAL", "Sous-total"...), by their title or first cell: left out
// unless the operator keeps them. Indices into table.rows.
QSet<qsizetype> totalRows(const SheetTable& table, const QList<RundownColumn>& columns, std::optional<int> headerRow);

// Durations as people type them: "5" and "2,5" (minutes), "5:00" (minutes:seconds), "1:30:00", "0:04.5"
// (a fraction of a second after the last field), "5 min", "1h30", "90 s". None when the text does not read
// or is over 999 hours; never a guess.
std::optional<int64_t> parseDurationText(const QString& text);

struct RowProblem {
    int line = 0;
    QString reason;
};

struct RundownImport {
    TimerList timers;
    QList<RowProblem> problems;  // rows that do not read, with their line and why
    QList<RowProblem> leftOut;  // rows not imported by choice: above the header row, or left out (totals)
};

// The timers of a sheet under a mapping. Rows above the header row and the rows in `leftOut` (indices into
// table.rows) are listed as left out; rows whose mapped cells are all empty are skipped silently; a row with
// anything unreadable is left out and listed, never imported with a value guessed. A text that a CSV export
// neutralised against formulas ("'=2+2") reads as it was typed.
RundownImport buildRundown(const SheetTable& table, const QList<RundownColumn>& columns, std::optional<int> headerRow,
                           const QSet<qsizetype>& leftOut = {});
template <std::same_as<bool> B>
RundownImport buildRundown(const SheetTable&, const QList<RundownColumn>&, B, const QSet<qsizetype>& = {}) = delete;

}  // namespace cuevane
