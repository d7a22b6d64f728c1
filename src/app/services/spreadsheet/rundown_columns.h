#pragma once

#include "models/cuevane.h"
#include "services/spreadsheet/sheet_table.h"

#include <QList>
#include <QString>
#include <optional>

namespace cuevane {

// What a column of a sheet fills in a timer.
enum class RundownColumn { ignore, title, speaker, duration, notes, warnYellow, warnRed, fixedStart, endAt };
inline constexpr RundownColumn kRundownColumns[] = {
    RundownColumn::ignore,     RundownColumn::title,   RundownColumn::speaker,
    RundownColumn::duration,   RundownColumn::notes,   RundownColumn::warnYellow,
    RundownColumn::warnRed,    RundownColumn::fixedStart, RundownColumn::endAt};

// The header the console shows and exports for a column ("Titre", "Durée"...; "Ignorer" for none).
QString rundownColumnLabel(RundownColumn column);
// What a header names, in French or English ("Intervenant", "Orateur", "Speaker"...); none when unknown.
std::optional<RundownColumn> guessRundownColumn(const QString& header);
// Whether the first row names columns rather than holding a timer.
bool looksLikeHeaderRow(const SheetTable& table);
// A column for each column of the sheet: from the headers, or else from what the first rows hold (a column
// of durations, then the first two columns of text as title and speaker). A field is given once.
QList<RundownColumn> guessRundownColumns(const SheetTable& table, bool hasHeader);

// Durations as people type them: "5" and "2,5" (minutes), "5:00" (minutes:seconds), "1:30:00", "5 min",
// "1h30", "90 s". None when the text does not read or is over 999 hours; never a guess.
std::optional<int64_t> parseDurationText(const QString& text);

struct RowProblem {
    int line = 0;
    QString reason;
};

struct RundownImport {
    TimerList timers;
    QList<RowProblem> problems;  // rows left out, with their line and why
};

// The timers of a sheet under a mapping. Rows whose mapped cells are all empty are skipped silently; a row
// with anything unreadable is left out and listed, never imported with a value guessed.
RundownImport buildRundown(const SheetTable& table, const QList<RundownColumn>& columns, bool hasHeader);

}  // namespace cuevane
