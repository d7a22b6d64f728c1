// Any bytes as an ODS file give a sheet (then timers and problems) or an error the preview can show. Bytes
// that are not an archive are also tried as the content of an otherwise sound one, so that the XML reader
// behind the archive is reached.
#include "spreadsheet_fuzzing.h"
#include "zip_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = QStringLiteral("fuzz.ods");
    readAndMapSpreadsheet(bytes, name);
    if (!bytes.startsWith("PK"))
        readAndMapSpreadsheet(
            cuevane::test::makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", bytes}}),
            name);
    return 0;
}
