#pragma once

#include "spreadsheet/rundown_columns.h"
#include "spreadsheet/spreadsheet_file.h"

// Reads the bytes as a file of that name and maps its rows as the preview would; errors are answers too.
inline void readAndMapSpreadsheet(const QByteArray& bytes, const QString& fileName) {
    using namespace cuevane;
    try {
        const SheetTable table = readSpreadsheetBytes(bytes, fileName);
        const auto header = findHeaderRow(table);
        const auto columns = guessRundownColumns(table, header);
        (void)buildRundown(table, columns, header, totalRows(table, columns, header));
    } catch (const SheetReadError&) {
    }
}
