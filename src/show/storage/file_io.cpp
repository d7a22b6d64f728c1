#include "show/storage/file_io.h"

#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cuevane {

namespace {
// What the operator reads in a notice and the log: French, whatever the system's language.
QString reasonText(int error, const QString& fallback) {
    switch (error) {
        case EACCES:
        case EPERM: return QStringLiteral("accès refusé");
        case ENOENT: return QStringLiteral("dossier ou fichier introuvable");
        case ENOTDIR: return QStringLiteral("un élément du chemin n'est pas un dossier");
        case EISDIR: return QStringLiteral("c'est un dossier");
        case ENOSPC: return QStringLiteral("disque plein");
#ifdef EDQUOT
        case EDQUOT: return QStringLiteral("quota du disque dépassé");
#endif
        case EROFS: return QStringLiteral("disque en lecture seule");
        case ENAMETOOLONG: return QStringLiteral("nom trop long");
        case EIO: return QStringLiteral("erreur d'entrée-sortie du disque");
        default: return fallback;
    }
}

[[noreturn]] void fail(const QString& what, const QString& path, int error, const QString& fallback) {
    throw std::runtime_error(
        (what + QStringLiteral(" « ") + QDir::toNativeSeparators(path) + QStringLiteral(" » : ") + reasonText(error, fallback))
            .toStdString());
}
[[noreturn]] void failOpen(const QString& path, const QFileDevice& f, int error) {
    fail(QStringLiteral("Impossible d'ouvrir"), path, error, f.errorString());
}
[[noreturn]] void failWrite(const QString& path, int error, const QString& fallback) {
    fail(QStringLiteral("Impossible d'écrire"), path, error, fallback);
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
    errno = 0;
    if (!f.open(QIODevice::ReadOnly)) failOpen(path, f, errno);
    if (f.size() > maxBytes)
        fail(QStringLiteral("Fichier trop grand"), path, 0, QStringLiteral("%1 octets, au plus %2").arg(f.size()).arg(maxBytes));
    // In pieces, counting: a file that grows meanwhile, or a device without a size, is caught too.
    QByteArray data;
    data.reserve(static_cast<qsizetype>(std::min(f.size(), maxBytes)));
    char piece[64 * 1024];
    qint64 n = 0;
    while ((n = f.read(piece, sizeof piece)) > 0) {
        if (data.size() + n > maxBytes)
            fail(QStringLiteral("Fichier trop grand"), path, 0, QStringLiteral("plus de %1 octets").arg(maxBytes));
        data.append(piece, static_cast<qsizetype>(n));
    }
    if (f.error() != QFileDevice::NoError) fail(QStringLiteral("Impossible de lire"), path, errno, f.errorString());
    return data;
}

void writeFileAtomically(const QString& path, const QByteArray& content) {
    // Unbuffered, so that a full disk fails the write itself: a buffered QSaveFile only meets the error
    // when it flushes at commit, and then renames the short temporary over the good file anyway.
    QSaveFile f(path);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) failOpen(path, f, errno);
    qint64 written = 0;
    while (written < content.size()) {
        errno = 0;
        const qint64 n = f.write(content.constData() + written, content.size() - written);
        if (n <= 0) {
            const int error = errno;
            const QString reason = f.errorString();
            f.cancelWriting();
            failWrite(path, error, reason);
        }
        written += n;
    }
    // Blocks that the file system only allocates now (delayed allocation, network file systems) can still
    // fail here; the old file must stay in place when they do.
    if (::fsync(f.handle()) != 0) {
        const int error = errno;
        f.cancelWriting();
        failWrite(path, error, qt_error_string(error));
    }
    errno = 0;
    if (!f.commit()) failWrite(path, errno, f.errorString());
}

QString keepUnreadableCopy(const QString& path, int64_t nowMs) {
    // One copy per distinct content: the same bad file met at every start is not copied again.
    const QFileInfo info(path);
    const QByteArray hash = contentHash(path);
    const QStringList siblings =
        QDir(info.absolutePath()).entryList({info.fileName() + ".unreadable-*"}, QDir::Files | QDir::Hidden);
    for (const QString& name : siblings) {
        QString sibling = info.absolutePath() + "/" + name;
        if (QFileInfo(sibling).size() == info.size() && !hash.isEmpty() && contentHash(sibling) == hash) return sibling;
    }
    QString copy = path + ".unreadable-" + QString::number(nowMs);
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) return QString();
    return copy;
}

}  // namespace cuevane
