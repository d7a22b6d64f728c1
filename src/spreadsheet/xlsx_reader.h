#pragma once

#include "spreadsheet/sheet_table.h"

#include <QByteArray>

namespace cuevane {

class ZipArchive;

// One sheet of an Office Open XML workbook (.xlsx): shared and inline strings, numbers, and times and dates
// recognised by their number format; a formula gives its cached value. Throws SheetReadError.
SheetTable readXlsx(const QByteArray& bytes, int sheetIndex = kFirstVisibleSheet);
SheetTable readXlsx(const ZipArchive& zip, int sheetIndex = kFirstVisibleSheet);

// Whether a number format shows a time or a date (built-in format ids and format codes such as
// "[h]:mm:ss" or "dd/mm/yyyy").
SheetCell::Kind classifyNumberFormat(int id, const QString& code);

}  // namespace cuevane
