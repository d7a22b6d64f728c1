#pragma once

#include "spreadsheet/sheet_table.h"

#include <QByteArray>
#include <QString>

namespace cuevane {

// Reads a whole spreadsheet file (at most sheet_limits::kMaxFileBytes) and one of its sheets. What it holds
// comes from its content: an archive with an OpenDocument "mimetype" is ODS, another archive XLSX, anything
// else text (a .tsv/.tab name sets the tab as separator). Throws SheetReadError with a message for the
// operator. Safe to call off the GUI thread.
SheetTable readSpreadsheetFile(const QString& path, int sheetIndex = kFirstVisibleSheet);
SheetTable readSpreadsheetBytes(const QByteArray& bytes, const QString& fileName, int sheetIndex = kFirstVisibleSheet);

// Cells copied from a spreadsheet program: tab-separated text. Throws SheetReadError.
SheetTable readPastedCells(const QString& text);

}  // namespace cuevane
