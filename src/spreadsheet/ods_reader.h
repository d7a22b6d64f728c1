#pragma once

#include "spreadsheet/sheet_table.h"

#include <QByteArray>

namespace cuevane {

class ZipArchive;

// One sheet of an OpenDocument spreadsheet (.ods): strings, numbers (their value, not how they are shown),
// times and dates; repeated rows and cells as written by the producer, merged cells empty but the first.
// Throws SheetReadError.
SheetTable readOds(const QByteArray& bytes, int sheetIndex = kFirstVisibleSheet);
SheetTable readOds(const ZipArchive& zip, int sheetIndex = kFirstVisibleSheet);
// Whether an archive is an OpenDocument spreadsheet (its "mimetype" member says so).
bool isOdsArchive(const ZipArchive& zip);

// An ISO 8601 duration as OpenDocument writes time cells ("PT01H30M00S"), in days; none if it does not read.
std::optional<double> parseIsoDurationDays(QStringView text);

}  // namespace cuevane
