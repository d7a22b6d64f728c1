// Any bytes as an XLSX file give a sheet (then timers and problems) or an error the preview can show. Bytes
// that are not an archive are also tried as the worksheet, the shared strings and the styles of an
// otherwise sound workbook, so that the XML readers behind the archive are reached.
#include "spreadsheet_fuzzing.h"
#include "zip_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readAndMapSpreadsheet(bytes, QStringLiteral("fuzz.xlsx"));
    if (bytes.startsWith("PK")) return 0;
    const QByteArray workbook = "<workbook><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    for (const char* part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"}) {
        QList<std::pair<QString, QByteArray>> parts = {
            {"xl/workbook.xml", workbook},
            {"xl/worksheets/sheet1.xml",
             "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\" s=\"1\"><v>0</v></c>"
             "<c r=\"B1\" s=\"1\"><v>0.5</v></c></row></sheetData></worksheet>"}};
        parts.append({QString::fromLatin1(part), bytes});
        readAndMapSpreadsheet(cuevane::test::makeZip(parts), QStringLiteral("fuzz.xlsx"));
    }
    return 0;
}
