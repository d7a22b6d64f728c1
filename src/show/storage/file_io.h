#pragma once

#include <QByteArray>
#include <QString>

namespace cuevane {

// Reads a whole file of at most maxBytes; throws std::runtime_error with the system's reason, or when the
// file is larger (nothing of it is read then).
QByteArray readWholeFile(const QString& path, qint64 maxBytes);
// Writes through a temporary file and a rename: readers see the old or the new content, never half.
void writeFileAtomically(const QString& path, const QByteArray& content);
// Copies an unreadable file aside (path.unreadable-<ms>) so that a later write cannot lose it; gives the copy.
QString keepUnreadableCopy(const QString& path, int64_t nowMs);

}  // namespace cuevane
