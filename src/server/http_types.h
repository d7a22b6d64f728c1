#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cuevane {

// A request as the router sees it: the method in capitals and the target (path and query). Requests for a
// route hook also carry their header fields and the client's address.
struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string peer;  // the client's address
    std::string path() const { return target.substr(0, target.find('?')); }
    // The first header field of that name (any case), or "".
    std::string header(std::string_view name) const;
};

// A response the network layer writes as it is. Bodies of the pages are shared, never copied per request.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const std::string> body;
    // A file sent as the body, streamed in small chunks by the network layer instead of `body`.
    std::string filePath;
    uint64_t fileSize = 0;
    // The body is the show's state object as it stands when the answer leaves, made by the server from the
    // encoding its viewers share (a route hook's job then neither encodes it again nor delays the change).
    bool stateBody = false;

    void setHeader(const std::string& name, const std::string& value);
    uint64_t bodySize() const { return !filePath.empty() ? fileSize : body ? body->size() : 0; }
};

}  // namespace cuevane
