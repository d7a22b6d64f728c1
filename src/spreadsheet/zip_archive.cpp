/*
 * Opens an archive over an in-memory byte array and extracts members by name. The constructor
 * either leaves archive_ open or throws, so read never meets a null handle.
 */
#include "spreadsheet/zip_archive.h"

#include "spreadsheet/sheet_table.h"

#include <zip.h>

namespace cuevane {

ZipArchive::ZipArchive(QByteArray bytes) : bytes_(std::move(bytes)) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: it keeps pointing into bytes_, which must stay
    // unchanged until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes_.constData(), zip_uint64_t(bytes_.size()), 0, &error);
    if (source) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A successful open takes over the source; after a failed one it still has to be freed
        // here.
        if (!archive_) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!archive_) throw SheetReadError("le fichier n'est pas une archive de tableur lisible");
}

ZipArchive::~ZipArchive() { zip_discard(archive_); }

std::optional<QByteArray> ZipArchive::read(const QString& name, qint64 maxBytes) const {
    const QByteArray path = name.toUtf8();
    zip_file_t* file = zip_fopen(archive_, path.constData(), 0);
    if (!file) {
        if (zip_name_locate(archive_, path.constData(), 0) < 0) return std::nullopt;
        throw SheetReadError(("partie illisible dans l'archive: " + name).toStdString());
    }
    QByteArray out;
    char chunk[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
        if (got < 0) {
            zip_fclose(file);
            throw SheetReadError(("partie illisible dans l'archive: " + name).toStdString());
        }
        if (got == 0) break;
        // Tested before appending, so out never outgrows maxBytes; a member of exactly that size
        // passes.
        if (out.size() + got > maxBytes) {
            zip_fclose(file);
            throw SheetReadError(("partie trop grande dans l'archive: " + name).toStdString());
        }
        out.append(chunk, qsizetype(got));
    }
    zip_fclose(file);
    return out;
}

}  // namespace cuevane
