#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cuevane {

// The header fields of a request to open a viewer's WebSocket (method, path and the Upgrade and
// Connection fields already checked), each field with every value it was sent with.
struct WsHandshakeFields {
    std::vector<std::string_view> host;
    std::vector<std::string_view> key;
    std::vector<std::string_view> version;
};

// What RFC 6455 (4.2.1, 4.2.2) makes of the fields: accepted (101), 400, or 426 for a version other than 13.
enum class WsHandshakeVerdict { accept, badRequest, upgradeRequired };
WsHandshakeVerdict checkWsHandshake(const WsHandshakeFields& fields);

// The 101 response for an accepted key: Sec-WebSocket-Accept is the key's SHA-1 with the protocol's GUID,
// in base64.
std::string wsUpgradeAnswer(std::string_view key);

}  // namespace cuevane
