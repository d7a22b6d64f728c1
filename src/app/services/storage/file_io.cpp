#include "services/storage/file_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace cuevane {

namespace {
[[noreturn]] void fail(const char* what, const QString& path, const QString& reason) {
    throw std::runtime_error(
        (QStringLiteral("FileSystemException: ") + what + ", path = '" + path + "' (" + reason + ")").toStdString());
}

QByteArray contentHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return {};
    return hash.result();
}
}  // namespace

QByteArray readWholeFile(const QString& path, qint64 maxBytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail("Cannot open file", path, f.errorString());
    if (f.size() > maxBytes)
        fail("File too large", path, QStringLiteral("%1 octets, au plus %2").arg(f.size()).arg(maxBytes));
    // In pieces, counting: a file that grows meanwhile, or a device without a size, is caught too.
    QByteArray data;
    data.reserve(static_cast<qsizetype>(std::min(f.size(), maxBytes)));
    char piece[64 * 1024];
    qint64 n = 0;
    while ((n = f.read(piece, sizeof piece)) > 0) {
        if (data.size() + n > maxBytes) fail("File too large", path, QStringLiteral("plus de %1 octets").arg(maxBytes));
        data.append(piece, static_cast<qsizetype>(n));
    }
    if (f.error() != QFileDevice::NoError) fail("Cannot read file", path, f.errorString());
    return data;
}

void writeFileAtomically(const QString& path, const QByteArray& content) {
    // Unbuffered, so that a full disk fails the write itself: a buffered QSaveFile only meets the error
    // when it flushes at commit, and then renames the short temporary over the good file anyway.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail("Cannot open file", path, f.errorString());
    qint64 written = 0;
    while (written < content.size()) {
        const qint64 n = f.write(content.constData() + written, content.size() - written);
        if (n <= 0) {
            const QString reason = f.errorString();
            f.cancelWriting();
            fail("Cannot write file", path, reason);
        }
        written += n;
    }
    // Blocks that the file system only allocates now (delayed allocation, network file systems) can still
    // fail here; the old file must stay in place when they do.
    if (::fsync(f.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        f.cancelWriting();
        fail("Cannot write file", path, reason);
    }
    if (!f.commit()) fail("Cannot write file", path, f.errorString());
}

QString keepUnreadableCopy(const QString& path, int64_t nowMs) {
    // One copy per distinct content: the same bad file met at every start is not copied again.
    const QFileInfo info(path);
    const QByteArray hash = contentHash(path);
    const QStringList siblings =
        QDir(info.absolutePath()).entryList({info.fileName() + ".unreadable-*"}, QDir::Files | QDir::Hidden);
    for (const QString& name : siblings) {
        const QString sibling = info.absolutePath() + "/" + name;
        if (QFileInfo(sibling).size() == info.size() && !hash.isEmpty() && contentHash(sibling) == hash) return sibling;
    }
    const QString copy = path + ".unreadable-" + QString::number(nowMs);
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) return QString();
    return copy;
}

}  // namespace cuevane
