#pragma once

#include "server/http_types.h"

#include <optional>
#include <string>

namespace cuevane {

// Serves the files of one directory. A name is one path segment, percent-decoded; anything that could
// leave the directory (dot segments, slashes, backslashes, NUL, links resolving outside) is "not found".
class StaticFiles {
public:
    explicit StaticFiles(std::string directory);

    // The response for the part of the path after the mount point.
    HttpResponse serve(const std::string& encodedName) const;

    // The file inside the directory for that name, or none.
    std::optional<std::string> resolve(const std::string& encodedName) const;

    static std::optional<std::string> percentDecode(const std::string& text);
    static std::string mediaType(const std::string& fileName);

private:
    std::string directory_;
};

}  // namespace cuevane
