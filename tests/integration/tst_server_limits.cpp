#include "core/support/log.h"
#include "net_client.h"
#include "server/network_server.h"
#include "server/pages.h"
#include "test_environment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

using namespace cuevane;
using namespace cuevane::test;

namespace {

// A real server on a free port with the limits a test chooses.
struct LimitServer {
    explicit LimitServer(NetworkServer::Config config = {}) {
        // The log budgets count on a steady clock that the test moves on instead of sleeping.
        config.monotonicNow = [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(shiftMs.load()); };
        config.pages = {viewerPage(), debugPage()};
        config.clock = platform.clock.get();
        config.initialState = std::make_shared<const RoomState>(RoomState::initial(0));
        if (!config.hostedImagesDirectory) config.hostedImagesDirectory = hosted.path().toStdString();
        server = std::make_unique<NetworkServer>(std::move(config));
        server->listen(0);
        server->run({});
    }
    ~LimitServer() {
        server->stop();
        server->join();
    }
    int port() const { return server->port(); }
    bool waitClients(size_t n, int timeoutMs = 3000) {
        return QTest::qWaitFor([&] { return server->clientCount() == n; }, timeoutMs);
    }
    void push(bool blackout) {
        server->broadcast(std::make_shared<const RoomState>(RoomState::initial(0).copyWith({.blackout = blackout})));
    }

    void passTime(int ms) { shiftMs += ms; }

    std::atomic<int64_t> shiftMs{0};
    TestPlatform platform;
    QTemporaryDir hosted;
    std::unique_ptr<NetworkServer> server;
};

// A client socket with a tiny receive buffer that reads only when told to.
std::unique_ptr<QTcpSocket> stalledRequest(int port, const QByteArray& target, int window = 4096,
                                           const QByteArray& headers = {}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    auto socket = std::make_unique<QTcpSocket>();
    socket->setSocketDescriptor(fd, QAbstractSocket::UnconnectedState);
    socket->setReadBufferSize(window);
    socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    socket->waitForConnected(2000);
    socket->write("GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
    socket->waitForBytesWritten(2000);
    return socket;
}

// A client that opens a viewer's WebSocket and floods it with pings from its own thread, never reading.
class PingFlooder {
public:
    explicit PingFlooder(int port) : thread_([this, port] { run(port); }) {}
    ~PingFlooder() {
        stop_ = true;
        thread_.join();
    }
    bool connected() const { return connected_; }

private:
    void run(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return ::close(fd), void();
        const QByteArray request =
            "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char answer[512];
        if (::recv(fd, answer, sizeof answer, 0) <= 0) return ::close(fd), void();
        connected_ = true;
        // Empty masked pings, 6 bytes each, as fast as the server takes them.
        const QByteArray flood = QByteArray("\x89\x80\x01\x02\x03\x04", 6).repeated(64 * 1024 / 6);
        while (!stop_) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            if (::send(fd, flood.constData(), size_t(flood.size()), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) break;
        }
        ::close(fd);
    }
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::thread thread_;
};

// A rundown whose state message is about `bytes` long.
RoomStatePtr bigState(int bytes, bool blackout) {
    TimerList timers;
    for (int i = 0; i < bytes / 180; ++i) timers.append(Cuevane(QStringLiteral("Intervention %1").arg(i), 60000));
    return std::make_shared<const RoomState>(RoomState::initial(0).copyWith({.timers = timers, .blackout = blackout}));
}

void writeBigFile(const QString& path, qint64 bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 20, 'v');
    for (qint64 written = 0; written < bytes; written += block.size()) QVERIFY(f.write(block) == block.size());
}

}  // namespace

class TestServerLimits : public QObject {
    Q_OBJECT
private slots:
    void viewerTextIsLoggedSafelyAndBounded() {
        LimitServer s;
        WsClient viewer(s.port());
        QVERIFY(viewer.nextMessage());
        LogCapture logs;
        viewer.sendText("a\nServeur arrêté\x1b[2J");
        QTRY_VERIFY(logs.countStartingWith("Message reçu: ") == 1);
        QVERIFY(logs.contains(QStringLiteral("Message reçu: a\\nServeur arrêté\\x1b[2J")));
        QVERIFY(!logs.contains(QStringLiteral("Serveur arrêté")));

        viewer.sendText(QByteArray(10000, 'x'));
        QTRY_VERIFY(logs.countStartingWith("Message reçu: x") == 1);
        const QString longLine = logs.lines().last();
        QVERIFY(longLine.endsWith(QStringLiteral("…")));
        QVERIFY(longLine.size() < 300);

        // A flood from one connection writes a few lines a second and says how many it left out.
        for (int i = 0; i < 200; ++i) viewer.sendText("flood");
        // A ping after the flood: its pong means the server has read every message before it.
        viewer.sendFrame(0x9, "sync");
        bool ponged = false;
        for (int i = 0; i < 50 && !ponged; ++i)
            if (const auto frame = viewer.nextFrame(200)) ponged = frame->opcode == 0xA;
        QVERIFY(ponged);
        s.passTime(1000);
        viewer.sendText("after");
        QTRY_VERIFY(logs.contains("Message reçu: after"));
        // Every message of the flood is either a line or in the count said before "after".
        const QStringList said = logs.lines().filter(QStringLiteral("Lignes de journal omises pour cette connexion: "));
        QCOMPARE(said.size(), 1);
        const int flooded = logs.countStartingWith("Message reçu: flood");
        QVERIFY2(flooded <= 5, qPrintable(QString::number(flooded)));
        QCOMPARE(flooded + said[0].section(QStringLiteral(": "), 1).toInt(), 200);
    }

    void requestBodiesAreSmall() {
        LimitServer s;
        HttpConnection c(s.port());
        const auto reply = c.request("POST", "/api/status", "Content-Length: 5000\r\n");
        QVERIFY(reply);
        QCOMPARE(reply->status, 413);
        HttpConnection small(s.port());
        small.sendRaw("POST /viewer HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
        QCOMPARE(small.readReply()->status, 404);
    }

    void hostedFilesAreInertAndStreamed() {
        LimitServer s;
        writeFile(s.hosted.path() + "/page.html", "<script>alert(1)</script>");
        const auto reply = httpGet(s.port(), "/hosted_images/page.html");
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(reply->header("x-content-type-options"), QStringLiteral("nosniff"));
        QVERIFY(reply->header("content-security-policy").startsWith("sandbox"));
        const auto head = httpGet(s.port(), "/hosted_images/page.html", "HEAD");
        QCOMPARE(head->header("content-length").toLongLong(), QFileInfo(s.hosted.path() + "/page.html").size());
    }

    void downloadsHoldNoFileInMemory() {
        LimitServer s;
        writeBigFile(s.hosted.path() + "/video.mp4", 64 << 20);
        WsClient viewer(s.port());
        QVERIFY(viewer.nextMessage());
        const long before = residentKb();
        std::vector<std::unique_ptr<QTcpSocket>> stalled;
        for (int i = 0; i < 8; ++i) stalled.push_back(stalledRequest(s.port(), "/hosted_images/video.mp4"));
        QTest::qWait(500);
#if !defined(__SANITIZE_ADDRESS__)
        const long grown = residentKb() - before;
        QVERIFY2(grown < 16 * 1024, qPrintable(QStringLiteral("grew %1 KB for 8 stalled downloads").arg(grown)));
#else
        Q_UNUSED(before);
#endif
        // Viewers' pushes do not wait behind the downloads.
        QElapsedTimer t;
        t.start();
        s.push(true);
        const auto pushed = viewer.nextMessage(2000);
        QVERIFY(pushed);
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    }

    // The deadline covers a lack of progress, not the whole download.
    void slowSteadyDownloadIsNotCut() {
        NetworkServer::Config config;
        config.idleTimeout = std::chrono::milliseconds(700);
        LimitServer s(config);
        const qint64 size = 3 << 20;
        writeBigFile(s.hosted.path() + "/slow.bin", size);
        auto socket = stalledRequest(s.port(), "/hosted_images/slow.bin", 64 * 1024);
        QElapsedTimer t;
        t.start();
        QByteArray head;
        qint64 received = 0;
        while (t.elapsed() < 20000) {
            if (socket->bytesAvailable() == 0 && socket->state() != QAbstractSocket::ConnectedState) break;
            socket->waitForReadyRead(100);
            const QByteArray chunk = socket->readAll();
            if (head.indexOf("\r\n\r\n") < 0) {
                head += chunk;
                const int end = head.indexOf("\r\n\r\n");
                if (end >= 0) received = head.size() - end - 4;
            } else {
                received += chunk.size();
            }
            if (received >= size) break;
            QTest::qWait(40);  // at most 64 KB per 40 ms: the whole takes longer than the deadline
        }
        QVERIFY2(t.elapsed() > 700, "the download ended before the deadline could have cut it");
        QVERIFY2(
            received == size,
            qPrintable(
                QStringLiteral("%1 of %2 bytes in %3 ms, %4").arg(received).arg(size).arg(t.elapsed()).arg(socket->state())));
        // One that stops reading altogether is closed once the deadline passes.
        auto stopped = stalledRequest(s.port(), "/hosted_images/slow.bin");
        QTest::qWait(2000);
        stopped->setReadBufferSize(0);
        qint64 taken = 0;
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < 5000 && (stopped->state() == QAbstractSocket::ConnectedState || stopped->bytesAvailable())) {
            stopped->waitForReadyRead(50);
            taken += stopped->readAll().size();
        }
        QCOMPARE(stopped->state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(taken < size, qPrintable(QStringLiteral("%1 bytes").arg(taken)));
    }

    void idleConnectionsGiveWayToViewers() {
        NetworkServer::Config config;
        config.connectionLimit = 30;
        LimitServer s(config);
        std::vector<std::unique_ptr<HttpConnection>> idle;
        for (int i = 0; i < 40; ++i) {
            idle.push_back(std::make_unique<HttpConnection>(s.port()));
            QTest::qWait(2);
        }
        WsClient viewer(s.port());
        QVERIFY(viewer.handshakeOk());
        QVERIFY(viewer.nextMessage());
        QVERIFY(idle.front()->waitClosed(2000));  // the oldest went first
        QVERIFY(idle.back()->isOpen());
        QVERIFY(s.waitClients(1));
    }

    void viewerCapRefusesTheNext() {
        NetworkServer::Config config;
        config.maxViewers = 3;
        LimitServer s(config);
        std::vector<std::unique_ptr<WsClient>> viewers;
        for (int i = 0; i < 3; ++i) {
            viewers.push_back(std::make_unique<WsClient>(s.port()));
            QVERIFY(viewers.back()->nextMessage());
        }
        WsClient extra(s.port());
        QVERIFY(!extra.handshakeOk());
        viewers.pop_back();
        QVERIFY(s.waitClients(2));
        WsClient again(s.port());
        QVERIFY(again.handshakeOk());
    }

    // The viewer's side of the WebSocket on a real socket: handshake checks, pings, fragments, closes, breaks.
    void viewerProtocol() {
        LimitServer s;
        const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
        HttpConnection oldVersion(s.port());
        const auto refused = oldVersion.request(
            "GET", "/ws", upgrade + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n");
        QVERIFY(refused);
        QCOMPARE(refused->status, 426);
        QCOMPARE(refused->header("sec-websocket-version"), QStringLiteral("13"));
        HttpConnection noKey(s.port());
        const auto bad = noKey.request("GET", "/ws", upgrade + "Sec-WebSocket-Version: 13\r\n");
        QVERIFY(bad);
        QCOMPARE(bad->status, 400);

        LogCapture logs;
        WsClient viewer(s.port());
        QVERIFY(viewer.handshakeOk());
        QVERIFY(viewer.nextMessage());
        viewer.sendFrame(0x9, "es-tu là ?");
        const auto pong = viewer.nextFrame(2000);
        QVERIFY(pong);
        QCOMPARE(pong->opcode, 0xa);
        QCOMPARE(pong->payload, QByteArray("es-tu là ?"));
        viewer.sendFrame(0x1, "Bon", false);
        viewer.sendFrame(0x0, "jour");
        QTRY_VERIFY(logs.contains("Message reçu: Bonjour"));
        // The viewer's close is answered with its code, and the viewer leaves.
        viewer.sendFrame(0x8, QByteArray("\x03\xe8", 2));
        QCOMPARE(viewer.waitClosed(2000), std::optional<int>(1000));
        QVERIFY(s.waitClients(0));

        WsClient unmasked(s.port());
        QVERIFY(unmasked.nextMessage());
        unmasked.sendRaw(QByteArray("\x81\x02hi", 4));
        QCOMPARE(unmasked.waitClosed(2000), std::optional<int>(1002));
        // A message longer than a viewer may send is refused from its header.
        WsClient huge(s.port());
        QVERIFY(huge.nextMessage());
        huge.sendRaw(QByteArray("\x81\xff\x00\x00\x00\x00\x00\x10\x00\x00", 10));
        QCOMPARE(huge.waitClosed(2000), std::optional<int>(1009));
        QVERIFY(s.waitClients(0));
        QCOMPARE(logs.countStartingWith("Erreur WebSocket: "), 2);
    }

    // RFC 6455 on the handshake: one Host, one key of 16 bytes in base64, one version that is 13.
    void handshakeChecks_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        const QByteArray up = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
        const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        const QByteArray v13 = "Sec-WebSocket-Version: 13\r\n";
        QTest::newRow("valid") << "Host: x\r\n" + up + key + v13 << 101;
        QTest::newRow("no Host") << up + key + v13 << 400;
        QTest::newRow("key not base64") << "Host: x\r\n" + up + "Sec-WebSocket-Key: !!!!\r\n" + v13 << 400;
        QTest::newRow("key of 8 bytes") << "Host: x\r\n" + up + "Sec-WebSocket-Key: AAAAAAAAAAA=\r\n" + v13 << 400;
        QTest::newRow("two keys") << "Host: x\r\n" + up + key + key + v13 << 400;
        QTest::newRow("two versions") << "Host: x\r\n" + up + key + v13 + "Sec-WebSocket-Version: 8\r\n" << 426;
    }
    void handshakeChecks() {
        QFETCH(QByteArray, headers);
        LimitServer s;
        HttpConnection c(s.port());
        c.sendRaw("GET /ws HTTP/1.1\r\n" + headers + "\r\n");
        const auto reply = c.readReply(false, 2000);
        if (QTest::currentDataTag() == QByteArray("valid")) {
            QVERIFY(s.waitClients(1));
            return;
        }
        QVERIFY(reply);
        QTEST(reply->status, "status");
        QCOMPARE(s.server->clientCount(), size_t(0));
    }

    // Close codes: a valid one is echoed, one that may not travel is a protocol error; text is UTF-8.
    void closeCodesAndText() {
        LimitServer s;
        const struct {
            QByteArray frame;
            int opcode;
            int expected;
        } cases[] = {
            {QByteArray("\x0b\xb8", 2), 0x8, 3000},  // echoed
            {QByteArray("\x03\xed", 2), 0x8, 1002},  // 1005 is never sent on the wire
            {QByteArray("\x03\xe8\xc3\x28", 4), 0x8, 1007},  // reason not UTF-8
            {QByteArray("caf\xc3", 4), 0x1, 1007},  // text not UTF-8
        };
        for (const auto& c : cases) {
            WsClient viewer(s.port());
            QVERIFY(viewer.nextMessage());
            viewer.sendFrame(c.opcode, c.frame);
            QCOMPARE(viewer.waitClosed(2000), std::optional<int>(c.expected));
        }
        QVERIFY(s.waitClients(0));
    }

    // A viewer sending more control frames than a browser ever would is closed; pings are answered once.
    void controlFloodIsClosed() {
        LimitServer s;
        WsClient viewer(s.port());
        QVERIFY(viewer.nextMessage());
        LogCapture logs;
        // In one write: pings still on their way when the server closes would reset the connection, and the
        // reset can reach this client before it has read the close frame.
        QByteArray flood;
        for (int i = 0; i < 40; ++i) flood += WsClient::maskedFrame(0x9, QByteArray::number(i));
        viewer.sendRaw(flood);
        QCOMPARE(viewer.waitClosed(2000), std::optional<int>(1008));
        QVERIFY(logs.contains(QStringLiteral("Client WebSocket fermé: plus de 30 trames de contrôle en 10 s")));
        QVERIFY(s.waitClients(0));
    }

    // A compact viewer that saw a gap asks for a full state again and gets it; one asking far more often
    // than a page would (once per gap, then it waits for the answer) is closed: each answer is a whole state.
    void fullStateRequestsAreAnsweredAndBounded() {
        LimitServer s;
        const QByteArray resync = "{\"type\":\"resync\"}";
        WsClient viewer(s.port(), "/ws", {}, "cuevane.v2");
        QVERIFY(viewer.handshakeOk());
        QVERIFY(viewer.nextMessage().value_or("").startsWith("{\"type\":\"state\""));
        viewer.sendText(resync);
        QVERIFY(viewer.nextMessage().value_or("").startsWith("{\"type\":\"state\""));
        LogCapture logs;
        QByteArray flood;
        for (int i = 0; i < 40; ++i) flood += WsClient::maskedFrame(0x1, resync);
        viewer.sendRaw(flood);
        QCOMPARE(viewer.waitClosed(2000), std::optional<int>(1008));
        QVERIFY(logs.contains(QStringLiteral("Client WebSocket fermé: plus de 30 demandes d'état complet en 10 s")));
        QVERIFY(s.waitClients(0));
    }

    // Viewers flooding pings (limit lifted) cost bounded work per turn: a quiet viewer's states and a new
    // viewer's first state still arrive at once.
    void pingFloodDoesNotStallOthers() {
        NetworkServer::Config config;
        config.controlFramesPer10s = std::numeric_limits<uint64_t>::max();
        LimitServer s(config);
        WsClient quiet(s.port());
        QVERIFY(quiet.nextMessage());
        std::vector<std::unique_ptr<PingFlooder>> flooders;
        for (int i = 0; i < 16; ++i) flooders.push_back(std::make_unique<PingFlooder>(s.port()));
        QVERIFY(s.waitClients(17));
        QTest::qWait(300);  // the flood under way
        qint64 worst = 0;
        for (int i = 0; i < 6; ++i) {
            QElapsedTimer t;
            t.start();
            s.push(i % 2 == 0);
            QVERIFY(quiet.nextMessage(2000));
            worst = std::max(worst, t.elapsed());
        }
        QVERIFY2(worst < 250, qPrintable(QStringLiteral("a state took %1 ms").arg(worst)));
        QElapsedTimer t;
        t.start();
        WsClient late(s.port());
        QVERIFY(late.nextMessage(2000));
        QVERIFY2(t.elapsed() < 250, qPrintable(QStringLiteral("a first state took %1 ms").arg(t.elapsed())));
    }

    // One address cannot take every slot: others still get in.
    void viewersPerAddress() {
        NetworkServer::Config config;
        config.maxViewersPerAddress = 2;
        LimitServer s(config);
        auto a = std::make_unique<WsClient>(s.port());
        WsClient b(s.port());
        QVERIFY(a->handshakeOk() && b.handshakeOk());
        WsClient third(s.port());
        QVERIFY(!third.handshakeOk());
        WsClient elsewhere(s.port(), "/ws", QStringLiteral("127.0.0.2"));
        QVERIFY(elsewhere.handshakeOk());
        QVERIFY(elsewhere.nextMessage());
        a.reset();
        QVERIFY(s.waitClients(2));
        WsClient again(s.port());
        QVERIFY(again.handshakeOk());
    }

    // Viewers that never read keep what was sent to them waiting; past the limit the one that waited
    // longest is closed, and viewers that read are untouched.
    void slowViewersAreDroppedPastTheMemoryLimit() {
        NetworkServer::Config config;
        config.heldBytesLimit = 15 << 20;
        LimitServer s(config);
        WsClient reader(s.port());
        QVERIFY(reader.nextMessage());
        std::vector<std::unique_ptr<QTcpSocket>> stuck;
        LogCapture logs;
        for (int i = 0; i < 3; ++i) {
            // A different state of about 6 MB for each (more than the kernel's buffers take): the three
            // wait on three different texts.
            s.server->broadcast(bigState(6 << 20, i % 2 == 0));
            QVERIFY(reader.nextMessage(30000));
            stuck.push_back(stalledRequest(s.port(), "/ws", 4096,
                                           "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"));
            if (i < 2) QVERIFY(s.waitClients(size_t(2 + i)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            logs.count(QStringLiteral("Client WebSocket fermé: la mémoire réservée aux clients lents est pleine")), 1, 30000);
        QVERIFY(s.waitClients(3));  // 1 + 3 viewers, less the first stuck one
        // The first is closed: once what reached it is read, its connection ends. The two others wait on.
        auto ended = [](QTcpSocket& socket) {
            socket.setReadBufferSize(0);
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 5000 && socket.state() == QAbstractSocket::ConnectedState) {
                socket.waitForReadyRead(50);
                socket.readAll();
            }
            return socket.state() != QAbstractSocket::ConnectedState;
        };
        QVERIFY(ended(*stuck[0]));
        QCOMPARE(stuck[1]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(stuck[2]->state(), QAbstractSocket::ConnectedState);
        s.push(true);
        QVERIFY(reader.nextMessage(30000));
    }

    // Whatever the pattern of connections, the log takes a bounded number of lines and says what it left out.
    void connectionLinesAreBounded() {
        LimitServer s;
        LogCapture logs;
        for (int i = 0; i < 1100; ++i) {
            WsClient viewer(s.port());
            QVERIFY(viewer.handshakeOk());
        }
        QVERIFY(s.waitClients(0));
        const int connected = logs.countStartingWith("Client WebSocket connecté. Total: ");
        QVERIFY2(connected < 600, qPrintable(QString::number(connected)));
        s.passTime(1100);
        WsClient last(s.port());
        QVERIFY(last.nextMessage());
        QTRY_VERIFY(logs.countStartingWith("Lignes de journal omises (connexions WebSocket): ") >= 1);
        // Every close is said, if only as a count by reason: the viewers' own closes were over the budget.
        QTRY_VERIFY(logs.countStartingWith("Clients WebSocket fermés sans ligne de journal: ") >= 1);
        QVERIFY(logs.lines()
                    .filter(QStringLiteral("Clients WebSocket fermés sans ligne de journal: "))
                    .first()
                    .contains(QStringLiteral("fermé par le client: ")));
    }

    // A viewer on a slow link still receiving a long first state is alive, even though its pongs come late
    // behind it: it is not closed as silent, and it gets the whole state.
    void aViewerStillReceivingIsNotClosedAsSilent() {
        TimerList timers;
        for (int i = 0; i < 500; ++i) timers.append(Cuevane(QStringLiteral("T%1").arg(i), 60000, {.notes = QString(2000, u'n')}));
        NetworkServer::Config config;
        config.pingInterval = std::chrono::milliseconds(100);
        LimitServer s(config);
        s.server->setState(std::make_shared<const RoomState>(RoomState::initial(0).copyWith({.timers = timers})));
        LogCapture logs;
        QTcpSocket slow;
        slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
        slow.setReadBufferSize(8192);
        slow.connectToHost(QHostAddress::LocalHost, quint16(s.port()));
        QVERIFY(slow.waitForConnected(3000));
        slow.write(
            "GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        qint64 received = 0;
        QElapsedTimer t;
        t.start();
        // About 8 KB every 10 ms: a megabyte takes more than a second, a dozen ping intervals.
        while (received < 1000000 && t.elapsed() < 20000 && slow.state() == QAbstractSocket::ConnectedState) {
            slow.waitForReadyRead(10);
            received += slow.read(8192).size();
            QTest::qWait(10);
        }
        QCOMPARE(logs.count(QStringLiteral("Client WebSocket sans réponse aux pings: connexion fermée")), 0);
        QVERIFY2(received >= 1000000, qPrintable(QString::number(received)));
        QVERIFY(t.elapsed() > 500);
    }

    void deadViewersAreFoundByPings() {
        NetworkServer::Config config;
        config.pingInterval = std::chrono::milliseconds(100);
        LimitServer s(config);
        WsClient alive(s.port());
        WsClient dead(s.port());
        dead.setAnswerPings(false);
        QVERIFY(alive.nextMessage());
        QVERIFY(dead.nextMessage());
        QVERIFY(s.waitClients(2));
        // The living viewer answers pings whenever it reads (a browser does it by itself).
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000 || (s.server->clientCount() != 1 && t.elapsed() < 3000)) alive.nextMessage(50);
        QCOMPARE(s.server->clientCount(), size_t(1));
        s.push(true);
        QVERIFY(alive.nextMessage(2000));
        QVERIFY(dead.waitClosed(2000));
    }
};

CUEVANE_TEST_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
