/*
 * Runs the server on real local sockets and checks what HTTP and WebSocket clients receive from
 * it. Most tests build a ServerFixture, change the room through its notifier or move its clock,
 * then compare replies, pushed messages and log lines with the expected state. DeflateViewer
 * speaks the WebSocket framing by hand where a test needs the raw compressed bytes. The server
 * works on its own threads, so a test reads a viewer's first state before it expects a push, and
 * polls with a timeout for log lines and client counts.
 */
#include <QElapsedTimer>
#include "core/support/json.h"
#include "core/support/log.h"
#include "net_client.h"
#include "platform/standard_directories.h"
#include "room_fixture.h"
#include "server/deflate.h"
#include "server/file_hosting_service.h"
#include "server/server_provider.h"

#include <sys/socket.h>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace cuevane;
using namespace cuevane::test;

namespace {
// The real controller and a real server on a free port.
struct ServerFixture : RoomFixture {
    // Starts the server while constructing, through server(), which creates it on port 0 so that
    // the system picks a free port. Tests therefore ask port() for the number instead of fixing
    // one.
    ServerFixture() {
        servers = std::make_unique<ServerNotifier>(*notifier, *platform.clock, &platform.registry.get<StandardDirectories>());
        server().start();
    }
    ~ServerFixture() {
        servers.reset();  // joins the network threads before the controller goes
    }
    // Creates the instance on the first call only; without the flag, each call would add another
    // one. The result is read from the notifier each time, so after a test calls createServer()
    // itself, this returns the notifier's current server and not a remembered one.
    CuevaneServer& server() {
        if (!created) {
            created = true;
            servers->createServer(0);
        }
        return servers->state();
    }
    int port() { return server().port(); }
    // Polls for up to two seconds while running the event loop, because connections are counted as
    // the server handles them and not when the client's call returns. A timeout gives false.
    bool waitClients(size_t n) {
        return QTest::qWaitFor([&] { return server().clientCount() == n; }, 2000);
    }
    std::unique_ptr<ServerNotifier> servers;
    bool created = false;
};

// A viewer that offers permessage-deflate, as a browser does, read byte by byte: the frames as they
// arrive (RSV1 kept), to compare what two viewers got and to inflate it.
struct DeflateViewer {
    // Connects and completes the upgrade with blocking waits, so the object is ready for next()
    // once built. A failed connection is not reported here; it shows up as an answer without the
    // expected headers.
    explicit DeflateViewer(int port) {
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        socket.waitForConnected(3000);
        socket.write(
            "GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n\r\n");
        while (!buffer.contains("\r\n\r\n") && socket.waitForReadyRead(3000)) buffer += socket.readAll();
        // If the blank line never came, end is -1 and answer keeps at most three bytes, so a check
        // for a header in it fails.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        answer = buffer.left(end + 4);
        // The server may send the first state right behind its headers. Only the headers are
        // removed, and what follows stays in the buffer as the start of the first frame.
        buffer.remove(0, end + 4);
    }
    struct Frame {
        bool compressed = false;
        int opcode = 0;
        QByteArray bytes;  // the whole frame
        QByteArray payload;
    };
    // Returns the next complete frame, or nothing after the timeout, and leaves later bytes
    // buffered for the following call. For example, C1 7E 01 00 gives compressed, opcode 1 and a
    // length of 256 in a 4-byte header, so 260 bytes are needed before a frame is returned. The
    // FIN bit is not examined, so fragments would come out as separate frames.
    std::optional<Frame> next(int timeoutMs = 3000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (buffer.size() >= 2) {
                qsizetype header = 2;
                uint64_t n = uchar(buffer[1]) & 0x7f;
                // A 7-bit length of 126 or 127 only announces a longer one. When those extra bytes
                // have not arrived yet, neither branch runs and header stays 2.
                if (n == 126 && buffer.size() >= 4) {
                    n = (uint64_t(uchar(buffer[2])) << 8) | uchar(buffer[3]);
                    header = 4;
                } else if (n == 127 && buffer.size() >= 10) {
                    n = 0;
                    // The 64-bit length is big-endian: each step shifts the earlier bytes up and
                    // adds the next one.
                    for (int i = 2; i < 10; ++i) n = (n << 8) | uchar(buffer[i]);
                    header = 10;
                }
                // True once the length is final: either it was short enough for the second byte,
                // or an extended form has been decoded. A bare 126 or 127 with header still 2
                // means more bytes are needed.
                if (n < 126 || header > 2) {
                    if (buffer.size() >= header + qsizetype(n)) {
                        Frame f{(uchar(buffer[0]) & 0x40) != 0, uchar(buffer[0]) & 0x0f, buffer.left(header + qsizetype(n)),
                                buffer.mid(header, qsizetype(n))};
                        buffer.remove(0, header + qsizetype(n));
                        return f;
                    }
                }
            }
            // Short waits let the loop look at its own deadline again; a single long wait could
            // overrun a small timeoutMs.
            socket.waitForReadyRead(50);
            buffer += socket.readAll();
        }
        return std::nullopt;
    }
    // A masked client frame.
    void send(int first, const QByteArray& payload) {
        // The caller gives the complete first byte, flags included: 0xc1 is FIN, RSV1 (compressed)
        // and the text opcode.
        QByteArray out(1, char(first));
        // Up to 125 bytes the length sits in the second byte; above that come 126 and two
        // big-endian bytes, so 300 is sent as FE 01 2C. There is no 64-bit form here, so a payload
        // must stay below 65536 bytes.
        if (payload.size() < 126) {
            out += char(0x80 | payload.size());
        } else {
            out += char(0x80 | 126);
            out += char(payload.size() >> 8);
            out += char(payload.size() & 0xff);
        }
        out.append("\x01\x02\x03\x04", 4);
        // A client must mask its payload: byte i is XORed with key byte i % 4, and the server
        // undoes it with the same operation.
        for (qsizetype i = 0; i < payload.size(); ++i) out += char(payload[i] ^ "\x01\x02\x03\x04"[i % 4]);
        socket.write(out);
        socket.flush();
    }
    static QByteArray inflated(const QByteArray& payload) {
        bool tooBig = false;
        // Inflation is capped at 16 MiB. A failure becomes "?", which cannot be mistaken for a
        // state message.
        return QByteArray::fromStdString(wsdeflate::inflate(payload.toStdString(), 1 << 24, tooBig).value_or("?"));
    }
    QTcpSocket socket;
    QByteArray buffer;
    QByteArray answer;
};

Json parse(const QByteArray& bytes) { return parseJson(bytes.toStdString()); }
}  // namespace

class TestServer : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row, so what one test
    // leaves behind does not reach the next.
    void init() {
        resetUserData();
        FileHostingService::resetForTests();
    }

    // Rows for routes(). An empty bodyStart matches whatever body comes back, so the HEAD rows
    // depend on the separate check in routes(), and the row for /ws without an upgrade leaves its
    // body unchecked.
    void routes_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("bodyStart");
        QTest::newRow("viewer") << QByteArray("GET") << QByteArray("/viewer") << 200 << "text/html; charset=utf-8"
                                << QByteArray("<!DOCTYPE html>");
        QTest::newRow("viewer head") << QByteArray("HEAD") << QByteArray("/viewer") << 200 << "text/html; charset=utf-8"
                                     << QByteArray();
        QTest::newRow("debug") << QByteArray("GET") << QByteArray("/debug?x=1") << 200 << "text/html; charset=utf-8"
                               << QByteArray("<!DOCTYPE html>");
        QTest::newRow("status") << QByteArray("GET") << QByteArray("/api/status") << 200 << "application/json"
                                << QByteArray("{\"version\":1,");
        QTest::newRow("status head") << QByteArray("HEAD") << QByteArray("/api/status") << 200 << "application/json"
                                     << QByteArray();
        QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/nope") << 404 << "text/plain; charset=utf-8"
                                      << QByteArray("Route not found");
        QTest::newRow("POST on a GET route")
            << QByteArray("POST") << QByteArray("/viewer") << 404 << "text/plain; charset=utf-8" << QByteArray("Route not found");
        QTest::newRow("missing hosted image") << QByteArray("GET") << QByteArray("/hosted_images/none.png") << 404
                                              << "text/plain; charset=utf-8" << QByteArray("Not Found");
        QTest::newRow("ws without upgrade") << QByteArray("GET") << QByteArray("/ws") << 426 << "text/plain; charset=utf-8"
                                            << QByteArray();
    }
    void routes() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, bodyStart);
        ServerFixture f;
        const auto reply = httpGet(f.port(), target, method);
        QVERIFY(reply);
        // QTEST compares with the column of that name in the current row, which is why status and
        // contentType are not fetched above.
        QTEST(reply->status, "status");
        QTEST(reply->header("content-type"), "contentType");
        QCOMPARE(reply->header("access-control-allow-origin"), QStringLiteral("*"));
        QVERIFY2(reply->body.startsWith(bodyStart), reply->body.left(80).constData());
        // A HEAD reply must still announce the length a GET would have, while sending no body.
        if (method == "HEAD") {
            QVERIFY(reply->body.isEmpty());
            QVERIFY(reply->header("content-length").toInt() > 0);
        }
    }

    void redirectDropsTheQuery() {
        ServerFixture f;
        for (const char* target : {"/", "/?only=timer"}) {
            const auto reply = httpGet(f.port(), target);
            QVERIFY(reply);
            QCOMPARE(reply->status, 301);
            QCOMPARE(reply->header("location"), QStringLiteral("/viewer"));
            QVERIFY(reply->body.isEmpty());
        }
    }

    void preflightOnAnyPath() {
        ServerFixture f;
        // The path matches no route and would give 404 to a GET; a preflight is answered before
        // that matters.
        const auto reply = httpGet(f.port(), "/anything/at/all", "OPTIONS");
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QVERIFY(reply->body.isEmpty());
        QCOMPARE(reply->header("access-control-allow-origin"), QStringLiteral("*"));
        QCOMPARE(reply->header("access-control-allow-methods"), QStringLiteral("GET, POST, PUT, DELETE, OPTIONS"));
        QCOMPARE(reply->header("access-control-allow-headers"), QStringLiteral("Content-Type"));
    }

    void statusIsTheSynchronizedState() {
        ServerFixture f;
        const auto ids = f.addTimers({60000});
        f.notifier->selectTimer(ids[0]);
        // The timer is never started, so the 3200 ms that pass in this test take nothing off it:
        // 60000 plus the added 1000 gives the 61000 expected below.
        f.clock().advanceMs(2500);
        f.notifier->addTime(1000);  // not pushed, but the status shows it
        f.clock().advanceMs(700);
        // The request is repeated until the added time shows, because the server may take a moment
        // to receive the new state.
        QTRY_VERIFY(parse(httpGet(f.port(), "/api/status")->body)["transport"]["remaining_ms"] == 61000);
        const Json status = parse(httpGet(f.port(), "/api/status")->body);
        // An exact match is possible only because the server takes its time from the fixture's
        // clock, which the test moves by hand.
        QCOMPARE(status["utc_now"].get<int64_t>(), f.clock().nowMs());
        QCOMPARE(QString::fromStdString(status["current_id"].get<std::string>()), ids[0]);
    }

    void headThenGetOnOneConnection() {
        ServerFixture f;
        HttpConnection c(f.port());
        const auto head = c.request("HEAD", "/viewer");
        QVERIFY(head);
        QCOMPARE(head->status, 200);
        const auto get = c.request("GET", "/viewer");
        QVERIFY(get);
        // Had the HEAD reply carried a body, those bytes would have been read as the start of this
        // one. The sizes also prove that both methods announce the same page.
        QCOMPARE(get->body.size(), head->header("content-length").toInt());
        QVERIFY(c.isOpen());
        // The connection stayed open through two requests; this header asks the server to end it
        // after the third reply.
        const auto last = c.request("GET", "/api/status", "Connection: close\r\n");
        QVERIFY(last);
        QCOMPARE(last->status, 200);
        QVERIFY(c.waitClosed());
    }

    void oversizedHeadersAreRefused() {
        ServerFixture f;
        HttpConnection c(f.port());
        c.sendRaw("GET /viewer HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(10000, 'a') + "\r\n\r\n");
        const auto reply = c.readReply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 431);
        QVERIFY(c.waitClosed());
    }

    void busyPortMovesUp() {
        RoomFixture room;
        ServerNotifier servers(*room.notifier, *room.platform.clock, &room.platform.registry.get<StandardDirectories>());
        QTcpServer blocker;
        int port = 0;
        // Looks for two neighbouring ports: the blocker keeps the lower one, and the probe shows
        // that the upper one is free. The probe goes out of scope at the end of each attempt,
        // which releases the upper port for the server.
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            const int candidate = freePort();
            QTcpServer probe;
            // The limit keeps candidate + 1 within the 16-bit port range.
            if (candidate < 65535 && blocker.listen(QHostAddress::Any, quint16(candidate)) &&
                probe.listen(QHostAddress::Any, quint16(candidate + 1))) {
                port = candidate;
            } else {
                // The blocker may already be listening when the probe fails, and it could not
                // listen on another port without being closed first.
                blocker.close();
            }
        }
        QVERIFY(port > 0);
        CuevaneServer& server = servers.createServer(port);
        LogCapture logs;
        server.start();
        QVERIFY(server.isRunning());
        QCOMPARE(server.port(), port + 1);
        QVERIFY(logs.contains(QStringLiteral("Port %1 occupé, essai du port %2").arg(port).arg(port + 1)));
        QVERIFY(logs.contains(QStringLiteral("Serveur démarré sur http://0.0.0.0:%1").arg(port + 1)));
        QVERIFY(logs.contains(QStringLiteral("Viewer disponible sur http://localhost:%1/viewer").arg(port + 1)));
        QVERIFY(server.viewerUrl().endsWith(QStringLiteral(":%1/viewer").arg(port + 1)));
        logs.clear();
        server.start();
        // The log was cleared just before, so comparing the whole list shows that a second start
        // writes this line and nothing else.
        QCOMPARE(logs.lines(), QStringList{"Serveur déjà en cours d'exécution"});
        server.stop();
        QCOMPARE(logs.lines().last(), QStringLiteral("Serveur arrêté"));
        // The same instance starts again on the port it ended on.
        server.start();
        QCOMPARE(server.port(), port + 1);
    }

    // A panel polling the status twice a second for hours writes a few lines, not one per poll; the other
    // requests keep theirs.
    void statusPollsHaveABudgetOfTheirOwn() {
        ServerFixture f;
        LogCapture logs;
        HttpConnection poller(f.port());
        for (int i = 0; i < 60; ++i) QCOMPARE(poller.request("GET", "/api/status")->status, 200);
        QVERIFY(HttpConnection(f.port()).request("GET", "/viewer").has_value());
        // The page request came after the polls, so waiting for its line first gives the polls'
        // lines time to be written before they are counted.
        QTRY_VERIFY(logs.lines().filter(QStringLiteral("GET [200] /viewer")).size() == 1);
        const int polls = int(logs.lines().filter(QStringLiteral("GET [200] /api/status")).size());
        // Sixty polls may leave at most twenty lines, but at least one, so that polling still
        // shows in the log.
        QVERIFY2(polls >= 1 && polls <= 20, qPrintable(QString::number(polls)));
    }

    // Start, stop, start again from the panel: the stopped instances are let go once their threads end.
    void stoppedInstancesAreLetGo() {
        ServerFixture f;
        for (int i = 0; i < 5; ++i) {
            f.server().stop();
            // The stopped instance must be idle before a new one is created; the next round then
            // stops the new instance, which server() now returns.
            QTRY_VERIFY(f.server().isIdle());
            f.servers->createServer(0).start();
        }
        // Retried, because the last stopped instance may be let go a little after the new one
        // starts.
        QTRY_COMPARE(f.servers->instanceCount(), size_t(1));
        QVERIFY(f.server().isRunning());
    }

    void lastPortBusyIsAnError() {
        RoomFixture room;
        QTcpServer blocker;
        if (!blocker.listen(QHostAddress::Any, 65535)) QSKIP("port 65535 is not free here");
        // No port lies above 65535, so the move to the next port seen in busyPortMovesUp cannot
        // happen and the start has to throw. The test is skipped when something else holds the
        // port.
        CuevaneServer server(65535, *room.platform.clock, nullptr);
        QVERIFY_THROWS_EXCEPTION(ServerStartError, server.start());
        QVERIFY(!server.isRunning());
    }

    // Viewers that offer permessage-deflate get every message compressed, the same bytes for all of them
    // (compressed once); the first state still carries each viewer's own instant; a plain viewer gets the
    // plain text; what a viewer sends compressed is read, and a deflate bomb closes it with 1009.
    void compressedForThoseWhoOfferIt() {
        ServerFixture f;
        TimerList timers;
        for (int i = 0; i < 100; ++i)
            timers.append(Cuevane(QStringLiteral("Session %1").arg(i), 600000,
                                  {.speaker = QStringLiteral("Orateur"), .notes = QStringLiteral("Prévoir un micro HF")}));
        f.notifier->replaceAllTimers(timers);
        // Moves the clock after the last state change, so that utc_now can match only if it is
        // stamped when the viewer is served and not when the state was set.
        f.clock().advanceMs(1234);
        DeflateViewer a(f.port()), b(f.port());
        WsClient plain(f.port());
        QVERIFY2(a.answer.contains("Sec-WebSocket-Extensions: permessage-deflate; server_no_context_takeover; "
                                   "client_no_context_takeover\r\n"),
                 a.answer.constData());
        const auto firstA = a.next();
        QVERIFY(firstA && firstA->compressed);
        const Json stateA = parse(DeflateViewer::inflated(firstA->payload));
        QCOMPARE(stateA["type"], "state");
        QCOMPARE(stateA["data"]["utc_now"].get<int64_t>(), f.clock().nowMs());
        QCOMPARE(stateA["data"]["timers"].size(), 100u);
        const auto plainFirst = plain.nextMessage();
        QVERIFY(plainFirst);
        QCOMPARE(parse(*plainFirst)["data"]["timers"].size(), 100u);
        // A 100-timer state takes a fifth of its bytes or less.
        QVERIFY2(firstA->bytes.size() * 5 <= plainFirst->size(),
                 qPrintable(QStringLiteral("%1 / %2").arg(firstA->bytes.size()).arg(plainFirst->size())));
        // Takes b's first state out of the way; otherwise the comparison below would set it
        // against the push that a received.
        QVERIFY(b.next());
        f.notifier->selectTimer(f.state().timers()[3].id());
        const auto pushA = a.next(), pushB = b.next();
        QVERIFY(pushA && pushB && pushA->compressed);
        // The whole frames are compared, headers included, so both viewers must have been sent the
        // same compressed result.
        QCOMPARE(pushA->bytes, pushB->bytes);
        QCOMPARE(parse(DeflateViewer::inflated(pushA->payload))["data"]["current_id"].get<std::string>(),
                 f.state().timers()[3].id().toStdString());
        QCOMPARE(parse(*plain.nextMessage())["data"]["current_id"].get<std::string>(), f.state().timers()[3].id().toStdString());

        LogCapture logs;
        a.send(0xc1, QByteArray::fromStdString(wsdeflate::compress("bonjour")));
        QTRY_VERIFY(logs.contains(QStringLiteral("Message reçu: bonjour")));
        // A million equal letters compress to about a kilobyte, which fits the 16-bit length of
        // send(); the message is too big only once inflated.
        b.send(0xc1, QByteArray::fromStdString(wsdeflate::compress(std::string(1000000, 'a'))));
        std::optional<DeflateViewer::Frame> close;
        // Skips frames sent before the close. A timeout also ends the loop, with close empty, and
        // the check below then fails.
        while ((close = b.next()) && close->opcode != 0x8) {
        }
        QVERIFY(close);
        // A close payload starts with its code in big-endian order: 03 F1 is 768 + 241 = 1009.
        QCOMPARE((uchar(close->payload[0]) << 8) | uchar(close->payload[1]), 1009);
    }

    void viewerGetsInitialStateThenPushes() {
        ServerFixture f;
        const auto ids = f.addTimers({60000, 30000});
        f.notifier->selectTimer(ids[0]);
        LogCapture logs;
        f.clock().advanceMs(1000);
        WsClient viewer(f.port());
        QVERIFY(viewer.handshakeOk());
        const auto first = viewer.nextMessage();
        QVERIFY(first);
        const Json initial = parse(*first);
        QCOMPARE(initial["type"], "state");
        QCOMPARE(initial["data"]["utc_now"].get<int64_t>(), f.clock().nowMs());
        QCOMPARE(initial["data"]["timers"].size(), 2u);
        QTRY_VERIFY(logs.contains("Client WebSocket connecté. Total: 1"));
        QTRY_VERIFY(logs.contains("État initial envoyé au nouveau client WebSocket"));  // written just after the send

        // A message while running is pushed; two quick changes arrive in order.
        f.notifier->start();
        f.notifier->showMessage(QStringLiteral("Bravo"), MessageColor::orange);
        const Json started = parse(*viewer.nextMessage());
        QCOMPARE(started["data"]["transport"]["running"], true);
        const Json shown = parse(*viewer.nextMessage());
        QCOMPARE(shown["data"]["message"]["text"], "Bravo");

        // Time added to a paused timer reaches the stage at once; a title edited meanwhile waits for the
        // next push; starting pushes the added minute again with the new anchor.
        f.notifier->pause();
        // Reads the push caused by the pause, so that the next message is the one for the added
        // time.
        QVERIFY(viewer.nextMessage());
        f.notifier->addTime(60000);
        const Json added = parse(*viewer.nextMessage());
        // The clock did not move between start and pause, so the full 60000 ms were left and one
        // more minute makes 120000.
        QCOMPARE(added["data"]["transport"]["remaining_ms"].get<int64_t>(), 120000);
        QCOMPARE(added["data"]["transport"]["running"], false);
        const Cuevane& edited = f.state().timers().front();
        // The id is carried over so that the edit applies to the existing timer under its new
        // title.
        f.notifier->updateTimer(Cuevane(QStringLiteral("Renommé"), edited.durationMs(), {.id = edited.id()}));
        // Here silence is the result: 300 ms without a message shows that the edit alone pushed
        // nothing.
        QVERIFY(!viewer.nextMessage(300));
        f.notifier->start();
        const Json resumed = parse(*viewer.nextMessage());
        QCOMPARE(resumed["data"]["transport"]["remaining_ms"].get<int64_t>(), 120000);
        QCOMPARE(resumed["data"]["utc_now"].get<int64_t>(), f.clock().nowMs());

        // Text from a viewer is only logged.
        viewer.sendText("bonjour");
        QTRY_VERIFY(logs.contains("Message reçu: bonjour"));
        QVERIFY(!viewer.nextMessage(200));
    }

    void threeViewersOneGone() {
        ServerFixture f;
        WsClient a(f.port()), b(f.port()), c(f.port());
        // Reading each first state leaves the blackout push as the next message for the viewers
        // that remain.
        QVERIFY(a.nextMessage() && b.nextMessage() && c.nextMessage());
        QVERIFY(f.waitClients(3));
        LogCapture logs;
        b.close();
        QVERIFY(f.waitClients(2));
        // Checked without retrying, so the line has to be in the log by the time the client count
        // reads 2.
        QVERIFY(logs.contains("Client WebSocket déconnecté. Total: 2"));
        f.notifier->setBlackout(true);
        QCOMPARE(parse(*a.nextMessage())["data"]["blackout"], true);
        QCOMPARE(parse(*c.nextMessage())["data"]["blackout"], true);
    }

    void stopClosesEverythingAtOnce() {
        ServerFixture f;
        WsClient viewer(f.port());
        QVERIFY(viewer.nextMessage());
        // A plain HTTP connection kept open after its reply: stopping must close it too, not only
        // the viewers.
        HttpConnection idle(f.port());
        QVERIFY(idle.request("GET", "/api/status"));
        QVERIFY(f.waitClients(1));
        // The spy is set up before stop(), since the signal could otherwise fire before anyone
        // listens.
        QSignalSpy finished(&f.server(), &CuevaneServer::networkFinished);
        QElapsedTimer timer;
        timer.start();
        f.server().stop();
        QVERIFY(timer.elapsed() < 600);  // the GUI thread is not held by the viewers
        QCOMPARE(viewer.waitClosed(2000), std::optional<int>(1001));
        QVERIFY(idle.waitClosed(2000));
        // wait() sees only signals that come after it is called; the count covers one that arrived
        // during the closes above.
        QVERIFY(finished.wait(3000) || finished.count() == 1);
        // Nothing more is sent and nobody can connect.
        f.notifier->setBlackout(true);
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(f.port()));
        QVERIFY(!probe.waitForConnected(1000));
    }

    void hostedImagesAndEscapes() {
        ServerFixture f;
        const QString dir = FileHostingService::getImagesDirectory(f.platform.registry.get<StandardDirectories>());
        writeFile(dir + "/logo.png", "PNGDATA");
        writeFile(dir + "/mon logo#1.jpg", "JPEG");
        writeFile(supportDirectory() + "/secret.txt", "SECRET");
        // Two links with opposite results: this one leads out of the images directory and must
        // give 404, while the next stays inside and is served. What counts is where a link ends,
        // not where it lies.
        QFile::link(supportDirectory() + "/secret.txt", dir + "/escape.png");
        QFile::link(dir + "/logo.png", dir + "/inside.png");
        // Targets are sent exactly as written, so the server does the decoding: mon%20logo%231.jpg
        // must find "mon logo#1.jpg". Encoded separators, dots and a null byte, as well as a
        // broken escape, must all end in the same 404.
        const struct {
            QByteArray target;
            int status;
            QByteArray body;
            QString type;
        } cases[] = {
            {"/hosted_images/logo.png", 200, "PNGDATA", "image/png"},
            {"/hosted_images/mon%20logo%231.jpg", 200, "JPEG", "image/jpeg"},
            {"/hosted_images/inside.png", 200, "PNGDATA", "image/png"},
            {"/hosted_images/escape.png", 404, "Not Found", {}},
            {"/hosted_images/../secret.txt", 404, "Not Found", {}},
            {"/hosted_images/..%2Fsecret.txt", 404, "Not Found", {}},
            {"/hosted_images/%2e%2e%2fsecret.txt", 404, "Not Found", {}},
            {"/hosted_images/..%5Csecret.txt", 404, "Not Found", {}},
            {"/hosted_images/..\\secret.txt", 404, "Not Found", {}},
            {"/hosted_images/%2e%2e", 404, "Not Found", {}},
            {"/hosted_images/", 404, "Not Found", {}},
            {"/hosted_images/logo.png%00.txt", 404, "Not Found", {}},
            {"/hosted_images/%zz", 404, "Not Found", {}},
        };
        for (const auto& c : cases) {
            const auto reply = httpGet(f.port(), c.target);
            QVERIFY2(reply, c.target.constData());
            QVERIFY2(reply->status == c.status, c.target.constData());
            QCOMPARE(reply->body, c.body);
            if (!c.type.isEmpty()) QCOMPARE(reply->header("content-type"), c.type);
        }
        // Served at once when hosted while running.
        writeFile(dir + "/later.gif", "GIF");
        QCOMPARE(httpGet(f.port(), "/hosted_images/later.gif")->status, 200);
    }

    void slowViewerKeepsOnlyTheNewestState() {
        ServerFixture f;
        TimerList big;
        for (int i = 0; i < 200; ++i)
            big.append(Cuevane(QStringLiteral("Titre long numéro %1 pour grossir l'état").arg(i), 60000));
        f.notifier->replaceAllTimers(big);
        // A viewer that never reads: its socket buffers fill up at once.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The small receive buffer is set on a raw descriptor before connecting, because the TCP
        // window is agreed during the connection. Qt then takes over the descriptor, still
        // unconnected.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        QTcpSocket stalled;
        stalled.setSocketDescriptor(fd, QAbstractSocket::UnconnectedState);
        // Qt would otherwise read ahead into its own memory and keep draining the socket; one byte
        // of buffer leaves the data on the server's side.
        stalled.setReadBufferSize(1);
        stalled.connectToHost(QStringLiteral("127.0.0.1"), quint16(f.port()));
        QVERIFY(stalled.waitForConnected(2000));
        stalled.write(
            "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        stalled.waitForBytesWritten(2000);
        WsClient healthy(f.port());
        QVERIFY(healthy.nextMessage());
        // Both viewers must be counted before the pushes start, or the stalled one could miss them
        // and the memory check would prove nothing.
        QVERIFY(f.waitClients(2));

        const long before = residentKb();
        // The last index is 399, which is odd, so the final state has blackout off. That is the
        // value the healthy viewer must end with.
        for (int i = 0; i < 400; ++i) f.notifier->setBlackout(i % 2 == 0);
        // The healthy viewer ends with the last state; the stalled one does not hold 400 copies.
        std::optional<QByteArray> last;
        while (auto m = healthy.nextMessage(1000)) last = m;
        QVERIFY(last);
        QCOMPARE(parse(*last)["data"]["blackout"], false);
#if !defined(__SANITIZE_ADDRESS__)
        // (AddressSanitizer keeps freed blocks in quarantine: resident memory says nothing there.)
        const long grown = residentKb() - before;
        // Held copies of only 20 KB each would already reach this limit after 400 pushes.
        QVERIFY2(grown < 8000, qPrintable(QStringLiteral("grew %1 KB").arg(grown)));
#else
        Q_UNUSED(before);
#endif
    }
};

CUEVANE_TEST_MAIN(TestServer)
#include "tst_server.moc"
