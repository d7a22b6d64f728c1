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
    std::vector<std::string_view> extensions;  // Sec-WebSocket-Extensions
    std::vector<std::string_view> protocols;  // Sec-WebSocket-Protocol
};

// What RFC 6455 (4.2.1, 4.2.2) makes of the fields: accepted (101), 400, or 426 for a version other than 13.
enum class WsHandshakeVerdict { accept, badRequest, upgradeRequired };
WsHandshakeVerdict checkWsHandshake(const WsHandshakeFields& fields);

// The answer to the first of the client's offers that is permessage-deflate with parameters the server can
// meet (RFC 7692: server_no_context_takeover, client_no_context_takeover, client_max_window_bits, and
// server_max_window_bits only at 15): kDeflateAnswer, no context kept either way, with the server's window
// echoed when the offer named it. Empty when no offer fits.
std::string wsDeflateAnswer(const std::vector<std::string_view>& extensions);
inline constexpr std::string_view kDeflateAnswer = "permessage-deflate; server_no_context_takeover; client_no_context_takeover";

// The compact protocol of our own pages: a full state, then patches (server/state_patches.h).
inline constexpr std::string_view kCompactProtocol = "cuevane.v2";

// Whether the client asks for that subprotocol among those it lists.
bool wsOffersProtocol(const std::vector<std::string_view>& protocols, std::string_view protocol);

// The 101 response for an accepted key: Sec-WebSocket-Accept is the key's SHA-1 with the protocol's GUID,
// in base64; with the permessage-deflate answer and a subprotocol when agreed.
std::string wsUpgradeAnswer(std::string_view key, std::string_view deflate = {}, std::string_view protocol = {});

}  // namespace cuevane
