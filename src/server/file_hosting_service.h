#pragma once

#include <QString>

namespace cuevane {

class StandardDirectories;

// Images picked by the operator are copied into "hosted_images" of the support directory and served by the
// viewer server under "/hosted_images/<name>".
class FileHostingService {
public:
    // The directory, created if missing; worked out once per run. Throws on failure.
    static QString getImagesDirectory(const StandardDirectories& directories);
    // Copies the file in (replacing one of the same name) and gives its name. Throws after its log line.
    static QString hostFile(const StandardDirectories& directories, const QString& file);
    // "/hosted_images/" + the name; characters that cannot stand in a URL path are percent-encoded.
    static QString getLocalUrl(const QString& fileName);
    // Forgets the directory worked out before (a new run, in tests).
    static void resetForTests();
};

}  // namespace cuevane
