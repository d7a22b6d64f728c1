// Any bytes given as a CSV file give a sheet (then timers and problems) or an error the preview can show.
#include "services/spreadsheet/rundown_columns.h"
#include "services/spreadsheet/spreadsheet_file.h"

using namespace cuevane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        const SheetTable table = readSpreadsheetBytes(bytes, QStringLiteral("fuzz.csv"));
        const bool header = looksLikeHeaderRow(table);
        (void)buildRundown(table, guessRundownColumns(table, header), header);
    } catch (const SheetReadError&) {
    }
    return 0;
}
