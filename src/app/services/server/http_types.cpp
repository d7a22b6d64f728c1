/*
 * Sets a response header, replacing the first whose name matches in any letter case, or appending
 * it otherwise.
 */
#include "services/server/http_types.h"

#include <strings.h>

namespace cuevane {

void HttpResponse::setHeader(const std::string& name, const std::string& value) {
    for (auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) {
            h.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

}  // namespace cuevane
