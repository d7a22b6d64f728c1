#pragma once

#include <QString>
#include <optional>
#include <string_view>

namespace cuevane {

// Hosted images that arrive from the broker ("…/files/<name>"), kept in a directory that the server serves.
// The name is as it stands in the topic (percent-encoded, like the address that serves it).
class ReceivedFiles {
public:
    static constexpr int kMaxFiles = 32;
    static constexpr qint64 kMaxBytes = 8LL * 1024 * 1024;

    // The bound counts what is already in the directory: a restart does not start it over.
    explicit ReceivedFiles(QString directory);
    // One plain name, never a path: none for anything else.
    static std::optional<QString> safeName(std::string_view encoded);
    // Written whole (or not at all); false for a bad name, too large a file, too many files, a failed write.
    bool store(std::string_view encodedName, std::string_view bytes);

private:
    QString directory_;
    int count_ = 0;
};

}  // namespace cuevane
