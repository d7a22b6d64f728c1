/*
 * Takes a file, its bytes or a paste to the reader that suits it and returns one SheetTable. Files
 * pass through readSpreadsheetBytes, which tells archives from text by their first bytes.
 */
#include "spreadsheet/spreadsheet_file.h"

#include "show/storage/file_io.h"
#include "spreadsheet/delimited_text.h"
#include "spreadsheet/ods_reader.h"
#include "spreadsheet/xlsx_reader.h"
#include "spreadsheet/zip_archive.h"

#include <QFileInfo>

namespace cuevane {

SheetTable readSpreadsheetBytes(const QByteArray& bytes, const QString& fileName, int sheetIndex) {
    if (bytes.size() > sheet_limits::kMaxFileBytes)
        throw SheetReadError(QStringLiteral("fichier trop grand (plus de %1 Mo)")
                                 .arg(sheet_limits::kMaxFileBytes / (qint64{1024} * 1024))
                                 .toStdString());
    // The signature of a ZIP entry decides, not the name: a workbook named .csv is still read as
    // one.
    if (bytes.startsWith("PK\x03\x04")) {
        const ZipArchive zip(bytes);  // opened once, for the format and the sheet
        return isOdsArchive(zip) ? readOds(zip, sheetIndex) : readXlsx(zip, sheetIndex);
    }
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const bool tabs = suffix == u"tsv" || suffix == u"tab";
    // With no separator given, the choice is left to readDelimitedText. Text has one sheet, so
    // sheetIndex plays no part.
    return readDelimitedText(decodeSpreadsheetText(bytes), tabs ? std::optional<QChar>(u'\t') : std::nullopt);
}

SheetTable readSpreadsheetFile(const QString& path, int sheetIndex) {
    QByteArray bytes;
    try {
        bytes = readWholeFile(path, sheet_limits::kMaxFileBytes);
    } catch (const std::exception& e) {
        // Rethrown under the one type callers expect, with the message kept.
        throw SheetReadError(e.what());
    }
    return readSpreadsheetBytes(bytes, path, sheetIndex);
}

SheetTable readPastedCells(const QString& text) {
    // A QString holds two bytes per character, so half the byte limit is the same size in memory.
    if (text.size() > sheet_limits::kMaxFileBytes / 2) throw SheetReadError("collage trop grand");
    return readDelimitedText(text, u'\t');
}

}  // namespace cuevane
