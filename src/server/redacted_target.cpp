/*
 * Copies a request target piece by piece, splitting the query at each "&" and letting isKeyName()
 * decide from the decoded name whether a value is masked. Names and separators are copied as they
 * were written, so only the masked values differ from the input.
 */
#include "server/redacted_target.h"

#include <algorithm>

namespace cuevane {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name as a form decoder reads it ("+" is a space, "%XX" a byte), compared without case.
bool isKeyName(std::string_view name) {
    std::string decoded;
    // Stops once four characters are decoded, since nothing longer can equal "key".
    for (size_t i = 0; i < name.size() && decoded.size() <= 3; ++i) {
        char c = name[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
            // "%4B" gives 4 * 16 + 11 = 75, "K", which is lowercased below like a literal letter.
            c = static_cast<char>(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]));
            i += 2;
        }
        decoded += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    return decoded == "key";
}
}  // namespace

std::string redactedTarget(std::string_view target) {
    const size_t query = target.find('?');
    if (query == std::string_view::npos) return std::string(target);
    std::string out(target.substr(0, query + 1));
    size_t at = query + 1;
    while (true) {
        // With no further "&", find() returns npos and min() brings it back to the end of the
        // target.
        const size_t end = std::min(target.find('&', at), target.size());
        const std::string_view pair = target.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos && isKeyName(pair.substr(0, equals))) {
            out.append(pair.substr(0, equals + 1)).append("…");
        } else {
            out.append(pair);
        }
        if (end >= target.size()) break;
        out += '&';
        at = end + 1;
    }
    return out;
}

}  // namespace cuevane
