/*
 * Gives Qt's per-user data path without creating the directory, and turns an empty path into a
 * PlatformError.
 */
#include "platform/qt/qt_standard_directories.h"

#include <QStandardPaths>

namespace cuevane {

QString QtStandardDirectories::applicationSupportDirectory() const {
    // Qt builds this path from the organisation and application names, so they must be set
    // beforehand.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) throw PlatformError("MissingPlatformDirectoryException(Unable to get application support directory)");
    return dir;
}

}  // namespace cuevane
