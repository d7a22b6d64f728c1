#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTcpSocket>
#include <memory>
#include <optional>

namespace cuevane::test {

struct HttpReply {
    int status = 0;
    QMap<QString, QString> headers;  // names in lower case
    QByteArray body;
    QString header(const QString& name) const { return headers.value(name.toLower()); }
};

// A blocking HTTP/1.1 client on one connection (the server answers from its own thread).
class HttpConnection {
public:
    explicit HttpConnection(int port);
    bool isOpen() const;
    void sendRaw(const QByteArray& bytes);
    // Reads one response; a HEAD response has no body whatever its Content-Length says.
    std::optional<HttpReply> readReply(bool head = false, int timeoutMs = 5000);
    std::optional<HttpReply> request(const QByteArray& method, const QByteArray& target, const QByteArray& extraHeaders = {});
    // True when the server closed the connection within the time.
    bool waitClosed(int timeoutMs = 5000);

private:
    bool fill(int timeoutMs);
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
};

std::optional<HttpReply> httpGet(int port, const QByteArray& target, const QByteArray& method = "GET");

// A minimal WebSocket client: text frames from the server, masked text frames to it.
class WsClient {
public:
    struct Frame {
        int opcode;
        bool fin;
        QByteArray payload;
    };
    // `from`: the local address to connect from (another loopback address plays another machine);
    // `protocol`: the subprotocol asked for, if any.
    explicit WsClient(int port, const QByteArray& path = "/ws", const QString& from = {}, const QByteArray& protocol = {});
    // The server answered 101 with the Sec-WebSocket-Accept that belongs to the key sent.
    bool handshakeOk() const { return handshakeOk_; }
    // The next text message, or none if nothing arrived in time or the connection ended.
    std::optional<QByteArray> nextMessage(int timeoutMs = 5000);
    std::optional<Frame> nextFrame(int timeoutMs);
    void sendText(const QByteArray& text);
    // One masked frame, final unless told.
    void sendFrame(int opcode, const QByteArray& payload, bool fin = true);
    // A frame as a client sends it (masked), for several frames in one write.
    static QByteArray maskedFrame(int opcode, const QByteArray& payload, bool fin = true);
    void sendRaw(const QByteArray& bytes);
    // A browser answers the server's pings; a dead peer does not (turn this off to play one).
    void setAnswerPings(bool answer) { answerPings_ = answer; }
    // Waits for the server's close frame or the end of the connection; gives the close code (0 = none).
    std::optional<int> waitClosed(int timeoutMs = 5000);
    void close();

private:
    bool fill(int timeoutMs);
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
    bool handshakeOk_ = false;
    bool ended_ = false;
    bool answerPings_ = true;
};

// A free TCP port on loopback at the moment of the call.
int freePort();
// Resident memory of this process in kilobytes.
long residentKb();

}  // namespace cuevane::test
