/*
 * Judges a viewer's upgrade request and writes the 101 response. checkWsHandshake() rules on the
 * required fields, while wsDeflateAnswer() and wsOffersProtocol() look through the optional ones
 * for what both sides can use. The results go into wsUpgradeAnswer(), which checks nothing itself,
 * so the key must have been accepted before. No state is kept, and the string views point into the
 * request's text, which must outlive the calls.
 */
#include "server/ws_handshake.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cctype>
#include <string>

namespace cuevane {

namespace {
// A key is 16 random bytes in base64: 24 characters that decode to exactly 16 bytes.
bool validKey(std::string_view key) {
    if (key.size() != 24) return false;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(key.data(), static_cast<qsizetype>(key.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The length alone is not enough: 24 characters without padding decode to 18 bytes and with
    // one "=" to 17; only "==" at the end leaves 16.
    return decoded && decoded.decoded.size() == 16;
}
}  // namespace

WsHandshakeVerdict checkWsHandshake(const WsHandshakeFields& fields) {
    // HTTP/1.1 asks for exactly one Host; the handshake for exactly one key and one version.
    if (fields.host.size() != 1 || fields.host.front().empty()) return WsHandshakeVerdict::badRequest;
    if (fields.key.size() != 1 || !validKey(fields.key.front())) return WsHandshakeVerdict::badRequest;
    // Tested last, so a request with both a bad key and another version is a bad request, not an
    // invitation to upgrade.
    if (fields.version.size() != 1 || fields.version.front() != "13") return WsHandshakeVerdict::upgradeRequired;
    return WsHandshakeVerdict::accept;
}

namespace {
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits on `separator` outside double quotes.
std::vector<std::string_view> split(std::string_view s, char separator) {
    // The parts are views into `s`. Empty ones are kept: "a,,b" gives three parts, and an empty
    // `s` gives one.
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Quotes stay in the part. If one is left open, the rest of the text is a single part.
        if (s[i] == '"') quoted = !quoted;
        else if (s[i] == separator && !quoted) {
            parts.push_back(trimmed(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(trimmed(s.substr(start)));
    return parts;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
}  // namespace

std::string wsDeflateAnswer(const std::vector<std::string_view>& extensions) {
    for (std::string_view header : extensions) {
        // An overlong header is passed over, not refused: the connection can still open without
        // compression.
        if (header.size() > 4096) continue;
        for (std::string_view offer : split(header, ',')) {
            // The extension's name is at index 0 and its parameters follow, which is why the loop
            // below starts at 1.
            const std::vector<std::string_view> parts = split(offer, ';');
            if (parts.empty() || !equalsIgnoringCase(parts[0], "permessage-deflate")) continue;
            bool acceptable = true;
            bool serverWindow = false;
            std::vector<std::string_view> seen;
            for (size_t i = 1; i < parts.size() && acceptable; ++i) {
                const size_t eq = parts[i].find('=');
                // Without a "=", eq is npos and the whole part is the name. The checks below use
                // eq to tell a missing value from an empty one.
                const std::string_view name = trimmed(parts[i].substr(0, eq));
                std::string_view value = eq == std::string_view::npos ? std::string_view() : trimmed(parts[i].substr(eq + 1));
                // A value may be quoted: "15" in quotes counts the same as a bare 15.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                for (std::string_view earlier : seen)
                    if (earlier == name) acceptable = false;  // a parameter given twice makes the offer invalid
                seen.push_back(name);
                if (name == "server_no_context_takeover" || name == "client_no_context_takeover") {
                    // These two are plain flags; giving them a value spoils the offer.
                    acceptable = acceptable && eq == std::string_view::npos;
                } else if (name == "client_max_window_bits") {
                    // Without a value, or 8 to 15: the client may keep any window, it keeps no context anyway.
                    int bits = 0;
                    // An empty value after "=" is refused, though the bare name is accepted. Two
                    // characters are enough for 15, the largest window.
                    bool digits = !value.empty() && value.size() <= 2;
                    for (char c : value) {
                        digits = digits && c >= '0' && c <= '9';
                        bits = bits * 10 + (c - '0');
                    }
                    acceptable = acceptable && (eq == std::string_view::npos || (digits && bits >= 8 && bits <= 15));
                } else if (name == "server_max_window_bits") {
                    // The bare name fails here too, because its value is empty.
                    acceptable = acceptable && value == "15";  // one compressed form for every viewer
                    serverWindow = true;
                } else {
                    // An unknown parameter rules out this offer only; the client's next one is
                    // still tried.
                    acceptable = false;
                }
            }
            // An offer that bounds the server's window gets the bound back (RFC 7692, 7.1.2.1).
            if (acceptable) return std::string(kDeflateAnswer) + (serverWindow ? "; server_max_window_bits=15" : "");
        }
    }
    // With no extension header in the response, the messages go uncompressed.
    return {};
}

bool wsOffersProtocol(const std::vector<std::string_view>& protocols, std::string_view protocol) {
    for (std::string_view header : protocols) {
        if (header.size() > 4096) continue;
        // The match is exact, including case, unlike that of the extension's name above.
        for (std::string_view offered : split(header, ','))
            if (offered == protocol) return true;
    }
    return false;
}

std::string wsUpgradeAnswer(std::string_view key, std::string_view deflate, std::string_view protocol) {
    // The key is hashed as the text the client sent, not as the 16 bytes it decodes to, and it is
    // the raw digest that is put in base64.
    const QByteArray accept = QCryptographicHash::hash(QByteArray(key.data(), static_cast<qsizetype>(key.size())) +
                                                           "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                       QCryptographicHash::Sha1)
                                  .toBase64();
    std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
        accept.toStdString() + "\r\n";
    // An empty argument means nothing was agreed, and the field is left out altogether.
    if (!deflate.empty()) answer.append("Sec-WebSocket-Extensions: ").append(deflate).append("\r\n");
    if (!protocol.empty()) answer.append("Sec-WebSocket-Protocol: ").append(protocol).append("\r\n");
    // The blank line ends the head; the session puts its first frame directly behind it in the
    // same write.
    return answer + "\r\n";
}

}  // namespace cuevane
