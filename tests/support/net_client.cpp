#include "net_client.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>

namespace cuevane::test {

namespace {
constexpr int kConnectTimeout = 5000;
}

HttpConnection::HttpConnection(int port) : socket_(std::make_unique<QTcpSocket>()) {
    socket_->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    socket_->waitForConnected(kConnectTimeout);
}

bool HttpConnection::isOpen() const { return socket_->state() == QAbstractSocket::ConnectedState; }

void HttpConnection::sendRaw(const QByteArray& bytes) {
    socket_->write(bytes);
    socket_->waitForBytesWritten(kConnectTimeout);
}

bool HttpConnection::fill(int timeoutMs) {
    if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(timeoutMs)) return false;
    buffer_ += socket_->readAll();
    return true;
}

std::optional<HttpReply> HttpConnection::readReply(bool head, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    int headerEnd;
    while ((headerEnd = buffer_.indexOf("\r\n\r\n")) < 0)
        if (timer.elapsed() > timeoutMs || !fill(timeoutMs - int(timer.elapsed()))) return std::nullopt;
    HttpReply reply;
    const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
    reply.status = lines.first().split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            reply.headers.insert(QString::fromLatin1(line.left(colon)).toLower(),
                                 QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    buffer_.remove(0, headerEnd + 4);
    const int length = head ? 0 : reply.header("content-length").toInt();
    while (buffer_.size() < length)
        if (timer.elapsed() > timeoutMs || !fill(timeoutMs - int(timer.elapsed()))) return std::nullopt;
    reply.body = buffer_.left(length);
    buffer_.remove(0, length);
    return reply;
}

std::optional<HttpReply> HttpConnection::request(const QByteArray& method, const QByteArray& target,
                                                 const QByteArray& extraHeaders) {
    sendRaw(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
    return readReply(method == "HEAD");
}

bool HttpConnection::waitClosed(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (socket_->state() == QAbstractSocket::UnconnectedState) return true;
        socket_->waitForReadyRead(50);
        buffer_ += socket_->readAll();
        if (socket_->state() != QAbstractSocket::ConnectedState) return true;
    }
    return false;
}

std::optional<HttpReply> httpGet(int port, const QByteArray& target, const QByteArray& method) {
    HttpConnection c(port);
    return c.request(method, target, "Connection: close\r\n");
}

WsClient::WsClient(int port, const QByteArray& path, const QString& from, const QByteArray& protocol)
    : socket_(std::make_unique<QTcpSocket>()) {
    if (!from.isEmpty()) socket_->bind(QHostAddress(from));
    socket_->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!socket_->waitForConnected(kConnectTimeout)) return;
    QByteArray key(16, 0);
    for (auto& c : key) c = char(QRandomGenerator::global()->bounded(256));
    const QByteArray encodedKey = key.toBase64();
    socket_->write("GET " + path +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: " +
                   encodedKey + "\r\nSec-WebSocket-Version: 13\r\n" +
                   (protocol.isEmpty() ? QByteArray() : "Sec-WebSocket-Protocol: " + protocol + "\r\n") + "\r\n");
    QElapsedTimer timer;
    timer.start();
    int end;
    while ((end = buffer_.indexOf("\r\n\r\n")) < 0)
        if (timer.elapsed() > kConnectTimeout || !fill(kConnectTimeout)) return;
    const QByteArray accept =
        QCryptographicHash::hash(encodedKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    handshakeOk_ = buffer_.startsWith("HTTP/1.1 101") &&
                   buffer_.left(end + 2).toLower().contains("\r\nsec-websocket-accept: " + accept.toLower() + "\r\n");
    buffer_.remove(0, end + 4);
}

bool WsClient::fill(int timeoutMs) {
    if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(timeoutMs)) {
        if (socket_->state() != QAbstractSocket::ConnectedState) ended_ = true;
        return false;
    }
    buffer_ += socket_->readAll();
    return true;
}

std::optional<WsClient::Frame> WsClient::nextFrame(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    auto need = [&](qsizetype n) {
        while (buffer_.size() < n) {
            const int left = timeoutMs - int(timer.elapsed());
            if (left <= 0 || !fill(left)) return false;
        }
        return true;
    };
    if (!need(2)) return std::nullopt;
    const int opcode = uchar(buffer_[0]) & 0x0f;
    quint64 length = uchar(buffer_[1]) & 0x7f;
    qsizetype header = 2;
    if (length == 126) {
        if (!need(4)) return std::nullopt;
        length = (quint64(uchar(buffer_[2])) << 8) | uchar(buffer_[3]);
        header = 4;
    } else if (length == 127) {
        if (!need(10)) return std::nullopt;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | uchar(buffer_[2 + i]);
        header = 10;
    }
    if (!need(header + qsizetype(length))) return std::nullopt;
    Frame f{opcode, (uchar(buffer_[0]) & 0x80) != 0, buffer_.mid(header, qsizetype(length))};
    buffer_.remove(0, header + qsizetype(length));
    if (f.opcode == 9 && answerPings_) sendFrame(10, f.payload);
    return f;
}

std::optional<QByteArray> WsClient::nextMessage(int timeoutMs) {
    QByteArray message;
    bool inMessage = false;
    while (auto f = nextFrame(timeoutMs)) {
        if (f->opcode == 1 || (f->opcode == 0 && inMessage)) {
            message += f->payload;
            inMessage = true;
            if (f->fin) return message;
            continue;
        }
        if (f->opcode == 8) {
            buffer_.prepend(QByteArray(1, char(0x88)) + char(f->payload.size()) + f->payload);  // keep it for waitClosed
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void WsClient::sendText(const QByteArray& text) { sendFrame(1, text); }

void WsClient::sendRaw(const QByteArray& bytes) {
    socket_->write(bytes);
    socket_->waitForBytesWritten(kConnectTimeout);
}

void WsClient::sendFrame(int opcode, const QByteArray& text, bool fin) { sendRaw(maskedFrame(opcode, text, fin)); }

QByteArray WsClient::maskedFrame(int opcode, const QByteArray& text, bool fin) {
    QByteArray frame;
    frame += char((fin ? 0x80 : 0) | opcode);
    if (text.size() < 126) {
        frame += char(0x80 | text.size());
    } else {
        frame += char(0x80 | 126);
        frame += char((text.size() >> 8) & 0xff);
        frame += char(text.size() & 0xff);
    }
    const quint32 maskValue = QRandomGenerator::global()->generate();
    const char mask[4] = {char(maskValue), char(maskValue >> 8), char(maskValue >> 16), char(maskValue >> 24)};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < text.size(); ++i) frame += char(text[i] ^ mask[i % 4]);
    return frame;
}

std::optional<int> WsClient::waitClosed(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        auto f = nextFrame(int(timeoutMs - timer.elapsed()));
        if (!f) {
            if (ended_ || socket_->state() != QAbstractSocket::ConnectedState) return 0;
            continue;
        }
        if (f->opcode == 8) return f->payload.size() >= 2 ? (uchar(f->payload[0]) << 8) | uchar(f->payload[1]) : 0;
    }
    return std::nullopt;
}

void WsClient::close() { socket_->abort(); }

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

}  // namespace cuevane::test
