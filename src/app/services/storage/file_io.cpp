#include "services/storage/file_io.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

namespace cuevane {

QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("FileSystemException: Cannot open file, path = '" + path + "' (" + f.errorString() +
                                  ")")
                                     .toStdString());
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw std::runtime_error(("FileSystemException: Cannot read file, path = '" + path + "' (" +
                                  f.errorString() + ")")
                                     .toStdString());
    return data;
}

void writeFileAtomically(const QString& path, const QByteArray& content) {
    QSaveFile f(path);
    auto fail = [&](const char* what) {
        throw std::runtime_error(
            (QStringLiteral("FileSystemException: ") + what + ", path = '" + path + "' (" + f.errorString() + ")")
                .toStdString());
    };
    if (!f.open(QIODevice::WriteOnly)) fail("Cannot open file");
    if (f.write(content) != content.size()) {
        f.cancelWriting();
        fail("Cannot write file");
    }
    if (!f.commit()) fail("Cannot write file");
}

QString keepUnreadableCopy(const QString& path, int64_t nowMs) {
    const QString copy = path + ".unreadable-" + QString::number(nowMs);
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) return QString();
    return copy;
}

}  // namespace cuevane
