/*
 * Copies chosen image files into one folder and builds the URL paths they are served under.
 * hostFile() gets the folder from getImagesDirectory(), copies to a `.part` name there, then
 * renames; getLocalUrl() only works on the name and touches no disk. The folder's path is shared
 * by the whole process behind a mutex, and the first call fixes it.
 */
#include "server/file_hosting_service.h"

#include "core/support/log.h"
#include "platform/standard_directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <stdexcept>

namespace cuevane {

namespace {
QMutex cacheMutex;
QString cachedDirectory;
}  // namespace

QString FileHostingService::getImagesDirectory(const StandardDirectories& directories) {
    QMutexLocker lock(&cacheMutex);
    if (cachedDirectory.isEmpty()) cachedDirectory = directories.applicationSupportDirectory() + "/hosted_images";
    QString dir = cachedDirectory;
    // With the path copied out, the disk is looked at without holding the lock. Two threads may
    // both reach mkpath(), which succeeds on a folder that exists.
    lock.unlock();
    if (!QFileInfo(dir).isDir()) {
        if (!QDir().mkpath(dir)) throw std::runtime_error(("Impossible de créer le dossier « " + dir + " »").toStdString());
        log("FileHostingService: Répertoire créé: " + dir);
    }
    return dir;
}

QString FileHostingService::hostFile(const StandardDirectories& directories, const QString& file) {
    try {
        const QString dir = getImagesDirectory(directories);
        QString name = QFileInfo(file).fileName();
        if (name.isEmpty()) throw std::runtime_error("nom de fichier vide");
        const QString destination = dir + "/" + name;
        const QString temporary = destination + ".part";
        // QFile::copy() refuses an existing target, so a `.part` left by an interrupted copy would
        // block this name.
        QFile::remove(temporary);
        QFile source(file);
        if (!source.copy(temporary))
            throw std::runtime_error(
                ("Impossible de copier le fichier vers « " + destination + " » : " + source.errorString()).toStdString());
        // Viewers never see a half-copied image: the new file replaces the old one in one rename.
        QFile::remove(destination);
        if (!QFile::rename(temporary, destination)) {
            QFile::remove(temporary);
            throw std::runtime_error(("Impossible de copier le fichier vers « " + destination + " »").toStdString());
        }
        log("FileHostingService: Fichier copié vers " + destination);
        return name;
    } catch (const std::exception& e) {
        log("FileHostingService: Erreur lors de la copie: " + QString::fromUtf8(e.what()));
        throw;
    }
}

QString FileHostingService::getLocalUrl(const QString& fileName) {
    static const QByteArray unsafe(" \"#%<>?[\\]^`{|}");
    QString out = QStringLiteral("/hosted_images/");
    for (const QChar c : fileName) {
        // The test below 0x80 guards the cast: U+0120 cut to a char would be 0x20 and pass for a
        // space. `a b.png` becomes `/hosted_images/a%20b.png`; characters above 0x7f stay as they
        // are.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() < 0x80 && unsafe.contains(char(c.unicode())))) {
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

void FileHostingService::resetForTests() {
    QMutexLocker lock(&cacheMutex);
    cachedDirectory.clear();
}

}  // namespace cuevane
