/*
 * Adds the parts in list order to an archive backed by a libzip memory buffer, closes it so the
 * zip is written there, then reads the buffer back.
 */
#pragma once

#include <zip.h>
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace cuevane::test {

// An archive made in memory with libzip, for parts no spreadsheet program writes on purpose.
inline QByteArray makeZip(const QList<std::pair<QString, QByteArray>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // zip_close drops the archive's reference to the buffer; this extra one keeps it readable
    // until zip_source_free below.
    zip_source_keep(buffer);
    for (const auto& [name, content] : parts) {
        // libzip releases this block with free(), hence malloc; the extra byte avoids a zero-size
        // request for an empty part.
        auto* data = static_cast<char*>(malloc(size_t(content.size()) + 1));
        if (!content.isEmpty()) memcpy(data, content.constData(), size_t(content.size()));
        zip_source_t* source = zip_source_buffer(archive, data, zip_uint64_t(content.size()), 1);
        // A repeated name replaces the earlier entry.
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    zip_source_read(buffer, bytes.data(), zip_uint64_t(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace cuevane::test
