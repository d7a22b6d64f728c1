#include "core/support/redaction.h"

#include <algorithm>
#include <array>

namespace cuevane {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name as a form decoder reads it ("+" is a space, "%XX" a byte), in lower case; names are short, and
// what is past `limit` cannot change the verdict.
std::string decodedName(std::string_view name, size_t limit) {
    std::string decoded;
    for (size_t i = 0; i < name.size() && decoded.size() <= limit; ++i) {
        char c = name[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]));
            i += 2;
        }
        decoded += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    return decoded;
}

bool isKeyName(std::string_view name) { return decodedName(name, 3) == "key"; }

bool looksSecret(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kWords = {"key",  "token", "secret",  "pass",      "pwd",
                                                               "auth", "sign",  "session", "credential"};
    const std::string decoded = decodedName(name, 256);
    return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return decoded.find(w) != std::string::npos; });
}

// Where a name or a value quoted in free text ends.
bool endsToken(char c) {
    return c == '&' || c == '#' || c == '?' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' ||
           c == '<' || c == '>' || c == ')' || c == ',' || c == ';';
}
}  // namespace

std::string redactedTarget(std::string_view target) {
    const size_t query = target.find('?');
    if (query == std::string_view::npos) return std::string(target);
    std::string out(target.substr(0, query + 1));
    size_t at = query + 1;
    while (true) {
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

std::string redactedSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A URL's user info: "://user:password@host".
        if (c == ':' && text.substr(i, 3) == "://") {
            size_t end = i + 3;
            while (end < text.size() && !endsToken(text[end]) && text[end] != '/' && text[end] != '@') ++end;
            const size_t colon = text.substr(i + 3, end - i - 3).find(':');
            if (end < text.size() && text[end] == '@' && colon != std::string_view::npos) {
                out.append(text.substr(i, 3 + colon + 1)).append("…@");
                i = end + 1;
                continue;
            }
        }
        // A query parameter: "?name=value" or "&name=value".
        if (c == '?' || c == '&') {
            size_t equals = i + 1;
            while (equals < text.size() && text[equals] != '=' && !endsToken(text[equals])) ++equals;
            if (equals < text.size() && text[equals] == '=' && looksSecret(text.substr(i + 1, equals - i - 1))) {
                size_t end = equals + 1;
                while (end < text.size() && !endsToken(text[end])) ++end;
                out.append(text.substr(i, equals - i + 1));
                if (end > equals + 1) out.append("…");
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

QString redactedSecrets(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return QString::fromStdString(redactedSecrets(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))));
}

}  // namespace cuevane
