// Any bytes as an ODS file give a sheet (then timers and problems) or an error the preview can show. Bytes
// that are not an archive are also tried as the content of an otherwise sound one, so that the XML reader
// behind the archive is reached.
#include "services/spreadsheet/rundown_columns.h"
#include "services/spreadsheet/spreadsheet_file.h"
#include "zip_builder.h"

using namespace cuevane;

namespace {
void readAndMap(const QByteArray& bytes) {
    try {
        const SheetTable table = readSpreadsheetBytes(bytes, QStringLiteral("fuzz.ods"));
        const bool header = looksLikeHeaderRow(table);
        (void)buildRundown(table, guessRundownColumns(table, header), header);
    } catch (const SheetReadError&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readAndMap(bytes);
    if (!bytes.startsWith("PK"))
        readAndMap(test::makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", bytes}}));
    return 0;
}
