#include "services/server/ws_handshake.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace cuevane {

namespace {
// A key is 16 random bytes in base64: 24 characters that decode to exactly 16 bytes.
bool validKey(std::string_view key) {
    if (key.size() != 24) return false;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(key.data(), static_cast<qsizetype>(key.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 16;
}
}  // namespace

WsHandshakeVerdict checkWsHandshake(const WsHandshakeFields& fields) {
    // HTTP/1.1 asks for exactly one Host; the handshake for exactly one key and one version.
    if (fields.host.size() != 1 || fields.host.front().empty()) return WsHandshakeVerdict::badRequest;
    if (fields.key.size() != 1 || !validKey(fields.key.front())) return WsHandshakeVerdict::badRequest;
    if (fields.version.size() != 1 || fields.version.front() != "13") return WsHandshakeVerdict::upgradeRequired;
    return WsHandshakeVerdict::accept;
}

std::string wsUpgradeAnswer(std::string_view key) {
    const QByteArray accept =
        QCryptographicHash::hash(QByteArray(key.data(), static_cast<qsizetype>(key.size())) +
                                     "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                 QCryptographicHash::Sha1)
            .toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept.toStdString() + "\r\n\r\n";
}

}  // namespace cuevane
