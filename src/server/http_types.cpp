/*
 * Field lookup by name for requests and responses, ignoring case: setHeader keeps a field's place
 * when it replaces the value, and header returns a copy.
 */
#include "server/http_types.h"

#include <cctype>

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

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        // Equal lengths keep field[i] in range in the loop below.
        if (field.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(field[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return value;
    }
    return {};
}

}  // namespace cuevane
