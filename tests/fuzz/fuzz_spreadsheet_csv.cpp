// Any bytes given as a CSV file give a sheet (then timers and problems) or an error the preview can show.
#include "spreadsheet_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readAndMapSpreadsheet(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz.csv"));
    return 0;
}
