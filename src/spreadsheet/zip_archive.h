#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

struct zip;

namespace cuevane {

// Read-only view of a ZIP archive held in memory (XLSX and ODS files are ZIP archives), through libzip.
// Throws SheetReadError when the bytes are not an archive.
class ZipArchive {
public:
    explicit ZipArchive(QByteArray bytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The whole member, or none when the archive has no such member. Throws SheetReadError when it does not
    // decompress or would expand beyond maxBytes (checked while reading, whatever the archive claims).
    std::optional<QByteArray> read(const QString& name, qint64 maxBytes) const;

private:
    QByteArray bytes_;
    zip* archive_ = nullptr;
};

}  // namespace cuevane
