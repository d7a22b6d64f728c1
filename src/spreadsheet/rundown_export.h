#pragma once

#include "core/models/cuevane.h"

#include <QByteArray>
#include <QChar>
#include <QString>

namespace cuevane {

// The rundown as a CSV for spreadsheets: UTF-8 with a byte-order mark, French headers, durations as
// HH:MM:SS, CRLF line ends; semicolons by default (what French Excel expects), commas when asked. The
// columns "Début fixe" and "Jusqu'à" appear only when a timer uses them.
QByteArray encodeRundownCsv(const TimerList& timers, QChar separator = u';');

// The same rundown as an XLSX workbook (durations as real time cells, [h]:mm:ss), through libxlsxwriter.
// Throws std::runtime_error when the workbook cannot be made.
QByteArray encodeRundownXlsx(const TimerList& timers);

// Writes the rundown to path, as XLSX for a .xlsx name and CSV otherwise, through the checked atomic
// write. Throws std::runtime_error with the reason.
void exportRundownFile(const QString& path, const TimerList& timers);

}  // namespace cuevane
