/*
 * Keeps received image files in one directory, under bounds on name, size and number. store()
 * decodes and checks the name through safeName() and goes near the disk only once that has passed.
 * The count it relies on is seeded from the directory by the constructor and grows only when a new
 * name is committed.
 */
#include "mqtt/hosted_files.h"

#include "server/static_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace cuevane {

ReceivedFiles::ReceivedFiles(QString directory)
    : directory_(std::move(directory)),
      count_(int(QDir(directory_).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size())) {}

std::optional<QString> ReceivedFiles::safeName(std::string_view encoded) {
    if (encoded.empty() || encoded.size() > 255) return std::nullopt;
    const auto decoded = StaticFiles::percentDecode(std::string(encoded));
    // Checked after decoding, so that "%2F" is seen as the slash it becomes; refusing a leading
    // dot also rules out "..".
    if (!decoded || decoded->empty() || decoded->front() == '.') return std::nullopt;
    for (char c : *decoded)
        if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
    return QString::fromStdString(*decoded);
}

bool ReceivedFiles::store(std::string_view encodedName, std::string_view bytes) {
    const auto name = safeName(encodedName);
    if (!name || static_cast<qint64>(bytes.size()) > kMaxBytes) return false;
    const QString path = directory_ + QLatin1Char('/') + *name;
    // Replacing a file takes no new place: with 32 files kept, a known name is still accepted and
    // a new one is refused.
    const bool known = QFileInfo::exists(path);
    if (!known && count_ >= kMaxFiles) return false;
    QDir().mkpath(directory_);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) || !file.commit())
        return false;
    if (!known) ++count_;
    return true;
}

}  // namespace cuevane
