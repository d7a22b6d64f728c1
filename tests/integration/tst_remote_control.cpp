// Remote control on loopback: HTTP through the real server, OSC through a real UDP socket and through
// liblo's oscsend as an independent sender.
#include "console/app_services.h"
#include "core/support/json.h"
#include "core/support/log.h"
#include "core/support/time_of_day.h"
#include "net_client.h"
#include "osc_packet.h"
#include "platform/preferences.h"
#include "platform/qt/qt_preferences.h"
#include "platform/standard_directories.h"
#include "remote/remote_control_service.h"
#include "room_fixture.h"
#include "server/server_provider.h"
#include "show/state/provider_container.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUdpSocket>
#include <atomic>
#include <thread>

using namespace cuevane;
using namespace cuevane::test;

namespace {

// Bind to port 0 and the system picks a port nobody holds. The probe socket closes on return,
// which frees the number for whoever binds it next: the remote control, or a test's own socket.
int freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// The real controller, server and remote control, on a free HTTP port and a free OSC port.
struct RemoteFixture : RoomFixture {
    // Builds from the inside out: the remote control takes references to the notifier and to the
    // servers, so both must exist first. Remote control is left off here; a test that needs it
    // calls setEnabled(true) itself.
    RemoteFixture() {
        servers = std::make_unique<ServerNotifier>(*notifier, *platform.clock, &platform.registry.get<StandardDirectories>());
        remote = std::make_unique<RemoteControlService>(*notifier, *servers, platform.registry.get<Preferences>());
        // Set while remote control is still off, so the first setEnabled(true) already listens on
        // this port and not on a fixed one that another program or a parallel run may hold.
        remote->setOscPort(freeUdpPort());
        // Port 0 again leaves the choice to the system; tests read the real number from
        // server->port().
        server = &servers->createServer(0);
        server->start();
        // Lengths of 60 s, 30 s and 90 s, all different, so that a remaining time also tells which
        // timer is current. ids[0] is the first; the remote commands count positions from 1, so
        // position 2 is ids[1].
        ids = addTimers({60000, 30000, 90000});
    }
    // Reverse order of construction: the remote control refers to the servers, and both refer to
    // the notifier and the platform of RoomFixture, whose own members are destroyed only after
    // this body has run.
    ~RemoteFixture() {
        remote.reset();
        servers.reset();
    }
    // The default "header" is a marker, not a key: it sends the key now in the settings. Any other
    // value, such as "", sends no key header at all, so a wrong key has to go through request()
    // with a header written by hand. The path may carry a query.
    std::optional<HttpReply> control(const QByteArray& method, const QByteArray& path, const QByteArray& key = "header") {
        const QByteArray header = key == "header" ? "X-Cuevane-Key: " + remote->settings().key.toUtf8() + "\r\n" : QByteArray();
        return request(method, "/api/control/" + path, header);
    }
    // A request from another thread, as a button panel on the network would send it: the GUI thread runs
    // its event loop meanwhile, where the command is carried out.
    std::optional<HttpReply> request(const QByteArray& method, const QByteArray& target, const QByteArray& headers) {
        // The client thread writes to these locals by reference, so they must outlive it: join()
        // comes before the return, and reply is read only after it.
        std::optional<HttpReply> reply;
        std::atomic<bool> done{false};
        // Read before the thread starts, so the client works with a plain number and never touches
        // the server object, which belongs to this thread.
        const int port = server->port();
        std::thread client([&] {
            HttpConnection c(port);
            // The extra line is appended straight after the caller's headers, so each of those
            // must end with \r\n. With "Connection: close", no request leaves an open connection
            // behind for the next.
            reply = c.request(method, target, headers + "Connection: close\r\n");
            done = true;
        });
        // qWaitFor() runs the event loop until the client is done. A bare join() here would block
        // the very thread that has to carry out the command, and the client would wait for an
        // answer that cannot come.
        if (!QTest::qWaitFor([&] { return done.load(); }, 30000)) qWarning("no answer within 30 s");
        client.join();
        return reply;
    }
    void osc(const QByteArray& packet) {
        QUdpSocket s;
        s.writeDatagram(packet, QHostAddress::LocalHost, quint16(remote->settings().oscPort));
        s.waitForBytesWritten(1000);
    }
    std::unique_ptr<ServerNotifier> servers;
    std::unique_ptr<RemoteControlService> remote;
    // Owned by servers, and valid only until servers is reset.
    CuevaneServer* server = nullptr;
    QStringList ids;
};

Json parse(const QByteArray& bytes) { return parseJson(bytes.toStdString()); }

}  // namespace

class TestRemoteControl : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row, so the settings one
    // run stores are not what the next one starts from.
    void init() { resetUserData(); }

    void offByDefault() {
        RemoteFixture f;
        QVERIFY(!f.remote->settings().enabled);
        QVERIFY(!f.remote->oscListening());
        // Sent without a key, and still 503 rather than 403: that remote control is off is told
        // before the key is looked at.
        const auto reply = f.control("POST", "start", "");
        QVERIFY(reply);
        QCOMPARE(reply->status, 503);
        QVERIFY(!f.state().transport().running());
        // The other routes answer as before.
        QCOMPARE(httpGet(f.server->port(), "/api/status")->status, 200);
        QCOMPARE(httpGet(f.server->port(), "/viewer")->status, 200);
    }

    // A standby changes nothing by remote control: a button panel hears so (409) and where to go instead.
    void aStandbyAnswers409() {
        RemoteFixture f;
        f.remote->setEnabled(true);
        f.notifier->setFollowing(true);
        // Follows the room's own state, so nothing in the show changes by it; the name given here
        // is the one the refusal must quote.
        f.notifier->follow(f.state(), QStringLiteral("Régie A"));
        const auto reply = f.control("POST", "start");
        QVERIFY(reply);
        QCOMPARE(reply->status, 409);
        QVERIFY2(reply->body.contains("suit « Régie A »"), reply->body.constData());
        QVERIFY(!f.state().transport().running());
        QCOMPARE(f.control("GET", "feedback")->status, 200);  // reading stays open
    }

    void everyActionOverHttp() {
        RemoteFixture f;
        LogCapture logs;
        f.remote->setEnabled(true);
        const QString key = f.remote->settings().key;
        QCOMPARE(key.size(), 32);
        QVERIFY(f.remote->oscListening());
        // Counts the announced actions from here on; the total is checked after the last ok()
        // below.
        QSignalSpy announced(f.remote.get(), &RemoteControlService::remoteActionReceived);

        // Sends one action and checks the answer against the controller as it stands afterwards. A
        // failed QVERIFY or QCOMPARE returns from this lambda only: the test is marked as failed,
        // but the lines after the call still run.
        const auto ok = [&](const QByteArray& method, const QByteArray& path) {
            const auto reply = f.control(method, path);
            if (!reply || reply->status != 200) qWarning() << path << (reply ? reply->status : 0) << (reply ? reply->body : "");
            QVERIFY(reply && reply->status == 200);
            QCOMPARE(reply->header("content-type"), QStringLiteral("application/json"));
            const Json state = parse(reply->body);  // the /api/status form, after the action
            QCOMPARE(state["version"], 1);
            // A null current_id becomes an empty string, as does an absent current timer on the
            // controller's side, so that "no timer" compares equal on both.
            QCOMPARE(state["current_id"].is_null() ? QString() : QString::fromStdString(state["current_id"].get<std::string>()),
                     f.state().currentId().value_or(QString()));
        };
        ok("POST", "select?position=2");
        QCOMPARE(*f.state().currentId(), f.ids[1]);
        // Actions are accepted by GET as well as POST, for panels that can only open an address.
        ok("GET", "select?id=" + f.ids[0].toUtf8());
        QCOMPARE(*f.state().currentId(), f.ids[0]);
        ok("POST", "start");
        QVERIFY(f.state().transport().running());
        ok("POST", "pause");
        QVERIFY(!f.state().transport().running());
        ok("POST", "toggle");
        QVERIFY(f.state().transport().running());
        // The transport is running, yet the sums are exact, since the fixture's clock moves only
        // when a test advances it: 60000 + 30000 = 90000, then - 10000 = 80000, and reset returns
        // to the timer's 60000.
        ok("POST", "add?ms=30000");
        QCOMPARE(f.state().transport().remainingMs(), 90000);
        ok("POST", "subtract?ms=10000");
        QCOMPARE(f.state().transport().remainingMs(), 80000);
        ok("POST", "reset");
        QCOMPARE(f.state().transport().remainingMs(), 60000);
        ok("POST", "next");
        QCOMPARE(*f.state().currentId(), f.ids[1]);
        ok("POST", "previous");
        QCOMPARE(*f.state().currentId(), f.ids[0]);
        // The plus signs of the query must come out as spaces in the message.
        ok("POST", "message/show?text=Plus+que+5+minutes&color=red");
        QCOMPARE(f.state().message()->text(), QStringLiteral("Plus que 5 minutes"));
        QCOMPARE(f.state().message()->color(), MessageColor::red);
        QVERIFY(f.state().message()->visible());
        ok("POST", "message/flash");
        QVERIFY(f.state().message()->flash());
        ok("POST", "message/hide");
        QVERIFY(!f.state().message()->visible());
        ok("POST", "blackout?on=true");
        QVERIFY(f.state().blackout());
        ok("POST", "autoadvance?on=true");
        QVERIFY(f.state().autoAdvance());
        // One signal for each of the fifteen ok() calls above, the GET included. The count has to
        // be taken before the request further down, which starts the timer once more.
        QCOMPARE(announced.count(), 15);
        QVERIFY(logs.contains(QStringLiteral("Contrôle à distance (HTTP 127.0.0.1): start")));
        QVERIFY(logs.contains(QStringLiteral("Contrôle à distance (HTTP 127.0.0.1): message/show")));
        // The key itself never reaches the log, not even from a query.
        QCOMPARE(f.request("GET", "/api/control/start?key=" + key.toUtf8(), {})->status, 200);
        for (const QString& line : logs.lines()) QVERIFY2(!line.contains(key), qPrintable(line));
    }

    void refusals() {
        RemoteFixture f;
        f.remote->setEnabled(true);
        // Gives the last check of this test its known value: the first timer, at rest, with 60000
        // ms left.
        f.notifier->selectTimer(f.ids[0]);
        // In the key column "header" stands for the right key, an empty value sends no key header,
        // and anything else is sent as it is. 9223372036854775808 is 2^63, one more than a signed
        // 64-bit number can hold, and position 99 is past the three timers.
        const struct {
            QByteArray method, path, key;
            int status;
        } cases[] = {
            {"POST", "start", "", 403},
            {"POST", "start", "wrong", 403},
            {"POST", "launch", "header", 404},
            {"POST", "add?ms=-1", "header", 400},
            {"POST", "add?ms=NaN", "header", 400},
            {"POST", "add?ms=9223372036854775808", "header", 400},
            {"POST", "select?position=99", "header", 400},
            {"DELETE", "start", "header", 405},
        };
        for (const auto& c : cases) {
            QByteArray header;
            if (c.key == "header") header += "X-Cuevane-Key: " + f.remote->settings().key.toUtf8() + "\r\n";
            else if (!c.key.isEmpty()) header += "X-Cuevane-Key: " + c.key + "\r\n";
            const auto reply = f.request(c.method, "/api/control/" + c.path, header);
            QVERIFY(reply);
            QVERIFY2(reply->status == c.status, qPrintable(c.path + " → " + QString::number(reply->status)));
            // A refusal is JSON too, with an "error" field, so a panel can read both kinds of
            // answer the same way.
            QVERIFY(parse(reply->body).contains("error"));
        }
        // No refused command left a trace: "start" did not run, and no "add" changed the time.
        QVERIFY(!f.state().transport().running());
        QCOMPARE(f.state().transport().remainingMs(), 60000);
    }

    // Wherever a key hides in the query, accepted or refused, its value never reaches the log.
    void keyNeverLogged_data() {
        // K stands for the real key, which exists only once the row's fixture is built;
        // keyNeverLogged() puts it in. The status column shows whether the key counted, but the
        // log must stay free of it in every row.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        // "monkey" ends in "key": hiding the value of that parameter must not leave the real one,
        // further on, in clear.
        QTest::newRow("name ending in key first") << QByteArray("/api/control/pause?monkey=1&key=K") << 200;
        // %6B is the letter k and %65 in the next row is e: the server decodes the name and
        // accepts the key, so the log has to recognise the encoded name as well.
        QTest::newRow("encoded k") << QByteArray("/api/control/pause?%6Bey=K") << 200;
        QTest::newRow("encoded e") << QByteArray("/api/control/pause?k%65y=K") << 200;
        QTest::newRow("key= inside a value") << QByteArray("/api/control/message/show?text=key=x&key=K") << 200;
        // The wrong key comes first and the request is refused, though the right one follows; that
        // second value must be hidden all the same.
        QTest::newRow("wrong key then the key") << QByteArray("/api/control/pause?key=bad&key=K") << 403;
        QTest::newRow("unknown route") << QByteArray("/api/Control/pause?key=K") << 404;
        // The name is case-sensitive for access, hence 403, but not for the log: a key typed under
        // the wrong name is still a key.
        QTest::newRow("upper case name") << QByteArray("/api/control/pause?KEY=K") << 403;
        QTest::newRow("viewer page") << QByteArray("/viewer?key=K") << 200;
    }
    void keyNeverLogged() {
        QFETCH(QByteArray, target);
        RemoteFixture f;
        f.remote->setEnabled(true);
        const QByteArray key = f.remote->settings().key.toUtf8();
        // Only a capital K right after "=" is replaced, so "key=x", "key=bad" and the name KEY
        // itself stay as written.
        target.replace("=K", "=" + key);
        LogCapture logs;
        const auto reply = f.request("GET", target, {});
        QVERIFY(reply);
        QTEST(reply->status, "status");
        // The line may be logged after the client has its answer. Without this wait the loop below
        // could run over an empty capture and pass without having checked anything.
        QTRY_VERIFY(logs.countStartingWith("20") >= 1);  // the request line
        for (const QString& line : logs.lines()) QVERIFY2(!line.contains(QString::fromUtf8(key)), qPrintable(line));
    }

    // HEAD has no body, even with a refusal: a keep-alive client reads the next answer where it starts.
    void headOnControlRoutes() {
        RemoteFixture f;
        f.remote->setEnabled(true);
        const int port = f.server->port();
        std::optional<HttpReply> head, next;
        std::atomic<bool> done{false};
        std::thread client([&] {
            HttpConnection c(port);
            // No key is sent, and the answer is 405, not 403: the method is refused before the key
            // is asked for.
            c.sendRaw("HEAD /api/control/pause HTTP/1.1\r\nHost: x\r\n\r\n");
            head = c.readReply(true);
            // Goes out on the same connection. Had the refusal carried a body, its bytes would
            // stand where this answer's status line is expected, and the reply would not read as a
            // 200.
            next = c.request("GET", "/api/status");
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done.load(); }, 30000)) qWarning("no answer within 30 s");
        client.join();
        QVERIFY(head && next);
        QCOMPARE(head->status, 405);
        QCOMPARE(next->status, 200);
        QVERIFY(parse(next->body).contains("utc_now"));
    }

    // No other program, even one that asks to share ports, receives the commands beside us; a port that
    // another program holds is reported instead of shared.
    void oscPortIsOurs() {
        // A plain POSIX socket that asks to share its port: on Linux two UDP sockets may hold the
        // same port when both set SO_REUSEADDR. Returns the descriptor, which the caller must
        // close, and whether the bind succeeded.
        auto sharingSocket = [](int port) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // The zeroed address is INADDR_ANY: the socket asks for the port on all interfaces.
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(uint16_t(port));
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
            return std::pair{fd, bound};
        };
        RemoteFixture f;
        f.remote->setEnabled(true);
        QVERIFY(f.remote->oscListening());
        // Our socket is listening and does not share, so this bind must fail even though the other
        // side offers to.
        const auto [thief, stolen] = sharingSocket(f.remote->settings().oscPort);
        ::close(thief);
        QVERIFY(!stolen);

        // Now the roles are swapped. Remote control is turned off first, so that the new port is
        // only tried at the next setEnabled(true), when the holder already has it and the log
        // capture is in place.
        f.remote->setEnabled(false);
        const int port = freeUdpPort();
        const auto [holder, held] = sharingSocket(port);
        QVERIFY(held);
        LogCapture logs;
        f.remote->setOscPort(port);
        f.remote->setEnabled(true);
        // Turning on with a busy port does not listen anyway and does not fall silent: the state
        // says so and so does the log.
        QVERIFY(!f.remote->oscListening());
        QVERIFY(f.remote->oscPortBusy());
        QVERIFY(logs.contains(
            QStringLiteral("Contrôle à distance: le port UDP %1 est déjà utilisé par un autre programme").arg(port)));
        ::close(holder);
    }

    // The app starts remote control itself, whatever its screens read: a container with the app's services
    // and no widget answers the control API once remote control is on.
    void startedWithTheAppNotWithAWidget() {
        resetUserData();
        {
            // The block ends this writer before the container is built, so the services find the
            // switch and the key as settings stored earlier.
            QtPreferences preferences;
            preferences.setBool(QStringLiteral("remote_control_enabled"), true);
            preferences.setString(QStringLiteral("remote_control_key"), QStringLiteral("cle-de-test"));
        }
        // RemoteFixture creates the RemoteControlService itself and so could not show this; here
        // only the container can bring it up.
        TestPlatform platform;
        ProviderContainer container(platform.registry);
        // This one read is all that starts the services; nothing below asks for the remote control
        // by name.
        container.read(appServicesProvider);
        CuevaneServer& server = container.read(serverProvider).createServer(0);
        server.start();
        std::optional<HttpReply> reply;
        std::atomic<bool> done{false};
        // Same scheme as RemoteFixture::request(): the client on its own thread, the event loop
        // here, and the join before reply is read.
        std::thread client([&] {
            reply = HttpConnection(server.port()).request("GET", "/api/control/feedback", "X-Cuevane-Key: cle-de-test\r\n");
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done.load(); }, 30000)) qWarning("no answer within 30 s");
        client.join();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        container.dispose();
    }

    void feedbackForButtons() {
        RemoteFixture f;
        f.remote->setEnabled(true);
        f.notifier->selectTimer(f.ids[0]);
        f.notifier->start();
        // 57 s into a timer of 60 s leaves 3 s, hence "00:03" in red.
        f.clock().advanceMs(57000);
        const auto reply = f.control("GET", "feedback");
        QCOMPARE(reply->status, 200);
        const Json fb = parse(reply->body);
        QCOMPARE(fb["title"], "A");
        QCOMPARE(fb["display"], "00:03");
        QCOMPARE(fb["color"], "red");
        QCOMPARE(fb["running"], true);
        // Exactly title, display, color and running: a field added for everyone would break this
        // count, which is why overtime and schedule fields appear only when they apply.
        QCOMPARE(fb.size(), size_t(4));  // without the schedule in use, what it always was
        QCOMPARE(f.control("GET", "feedback", "")->status, 403);
        // Overtime on: past zero the feedback says by how much; with a planned start, ahead/behind and the end.
        QCOMPARE(f.control("POST", "overtime?on=true")->status, 200);
        QVERIFY(f.state().countOvertime());
        // 57 s + 4 s = 61 s, one second past the timer's 60: "+00:01" and 1000 ms.
        f.clock().advanceMs(4000);
        f.notifier->showMessage(QStringLiteral("x"), MessageColor::green);  // hands the network thread a new state
        const Json plain = parse(f.control("GET", "feedback")->body);  // no planned time: the overtime all the same
        QCOMPARE(plain["display"], "+00:01");
        QCOMPARE(plain["overtime_ms"], 1000);
        QVERIFY(!plain.contains("offset_text"));
        // A start planned one minute before the present moment of the test clock, passed through
        // its time-of-day text. With it the schedule fields appear; they are checked for presence
        // only, while the overtime, 62 s - 60 s, is checked to the millisecond.
        f.notifier->setPlannedStart(parseTimeOfDay(localClockText(f.clock().nowMs() - 60000)));
        f.clock().advanceMs(1000);
        f.notifier->showMessage(QStringLiteral("x"), MessageColor::green);
        const Json over = parse(f.control("GET", "feedback")->body);
        QCOMPARE(over["display"], "+00:02");
        QCOMPARE(over["overtime_ms"], 2000);
        QCOMPARE(over["color"], "red");
        QVERIFY(over.contains("offset_text") && over.contains("projected_end") && over.contains("planned_end"));
    }

    void everyActionOverOsc() {
        RemoteFixture f;
        f.remote->setEnabled(true);
        LogCapture logs;
        // An OSC message is its address, a type tag string that begins with a comma, then the
        // arguments. Positions count from 1 as over HTTP, so 2 is ids[1].
        f.osc(oscString("/cuevane/select") + oscString(",i") + oscInt(2));
        QTRY_COMPARE(f.state().currentId().value_or(QString()), f.ids[1]);
        // No type tag string at all: an action without arguments is accepted from the address
        // alone.
        f.osc(oscString("/cuevane/start"));
        QTRY_VERIFY(f.state().transport().running());
        // Over OSC the amount is in seconds, where HTTP takes milliseconds: the second timer's 30
        // s + 30 s give 60000 ms.
        f.osc(oscString("/cuevane/add") + oscString(",i") + oscInt(30));
        QTRY_COMPARE(f.state().transport().remainingMs(), 60000);
        f.osc(oscString("/cuevane/message/show") + oscString(",ss") + oscString("Bravo") + oscString("orange"));
        QTRY_COMPARE(f.state().message()->text(), QStringLiteral("Bravo"));
        // The tag T is the value true itself; no argument bytes follow it.
        f.osc(oscString("/cuevane/blackout") + oscString(",T"));
        QTRY_VERIFY(f.state().blackout());
        QVERIFY(logs.contains(QStringLiteral("Contrôle à distance (OSC 127.0.0.1): add")));
        // Malformed packets, bundles and unknown addresses are dropped and counted.
        const qint64 dropped = f.remote->droppedOsc();
        // The length is given by hand because the bundle's header contains a zero byte, at which a
        // plain string would end. The three packets each fail in their own way: a bundle, a
        // well-formed message with an unknown address, and three bytes where OSC sizes are
        // multiples of four.
        f.osc(QByteArray("#bundle\0", 8) + QByteArray(8, '\0'));
        f.osc(oscString("/cuevane/launch"));
        f.osc(QByteArray("\x01\x02\x03", 3));
        QTRY_COMPARE(f.remote->droppedOsc(), dropped + 3);
        QVERIFY(f.state().blackout());
    }

    void oscOnlyFromAllowedSenders() {
        RemoteFixture f;
        f.remote->setEnabled(true);
        f.remote->setAllowedSenders(QStringLiteral("192.168.1.30, 10.0.0.5"));
        f.osc(oscString("/cuevane/blackout") + oscString(",T"));
        // Wait for the drop first: checked at once, the blackout would be off merely because the
        // packet had not been handled yet.
        QTRY_COMPARE(f.remote->droppedOsc(), qint64(1));
        QVERIFY(!f.state().blackout());
        QVERIFY(f.remote->senderAllowed(QHostAddress(QStringLiteral("10.0.0.5"))));
        QVERIFY(!f.remote->senderAllowed(QHostAddress(QStringLiteral("10.0.0.6"))));
        // The same packet from the same sender now passes, so it was the list, not the message,
        // that stopped it before.
        f.remote->setAllowedSenders(QStringLiteral("127.0.0.1"));
        f.osc(oscString("/cuevane/blackout") + oscString(",T"));
        QTRY_VERIFY(f.state().blackout());
    }

    void oscsendAsAnIndependentSender() {
        if (QStandardPaths::findExecutable("oscsend").isEmpty()) QSKIP("oscsend is missing (Debian package liblo-tools)");
        RemoteFixture f;
        f.remote->setEnabled(true);
        const QString port = QString::number(f.remote->settings().oscPort);
        QCOMPARE(QProcess::execute("oscsend", {"127.0.0.1", port, "/cuevane/select", "i", "3"}), 0);
        QTRY_COMPARE(f.state().currentId().value_or(QString()), f.ids[2]);
        QCOMPARE(QProcess::execute("oscsend", {"127.0.0.1", port, "/cuevane/subtract", "f", "30.5"}), 0);
        // The third timer's 90 s less 30.5 s: the seconds may be a float, and the fraction is kept
        // to the millisecond.
        QTRY_COMPARE(f.state().transport().remainingMs(), 59500);
        QCOMPARE(QProcess::execute("oscsend", {"127.0.0.1", port, "/cuevane/message/show", "ss", "Dernière minute", "red"}), 0);
        QTRY_COMPARE(f.state().message()->text(), QStringLiteral("Dernière minute"));
        QCOMPARE(QProcess::execute("oscsend", {"127.0.0.1", port, "/cuevane/autoadvance", "T"}), 0);
        QTRY_VERIFY(f.state().autoAdvance());
    }

    void turningOffClosesEverything() {
        RemoteFixture f;
        f.remote->setEnabled(true);
        const quint16 port = quint16(f.remote->settings().oscPort);
        f.remote->setEnabled(false);
        QVERIFY(!f.remote->oscListening());
        QUdpSocket again;
        // DontShareAddress makes this bind fail if the service still held the port. This socket
        // keeps it until the end of the test, so what follows checks settings and HTTP, not OSC
        // reception.
        QVERIFY(again.bind(QHostAddress::AnyIPv4, port, QUdpSocket::DontShareAddress));  // the port is free
        QCOMPARE(f.control("POST", "start")->status, 503);
        // Remembered: the switch, the key, the port and the senders.
        f.remote->setEnabled(true);
        const QString key = f.remote->settings().key;
        f.remote->setAllowedSenders(QStringLiteral("10.0.0.5"));
        // A second service on the same preferences plays the next start of the app: what it knows
        // can only come from what the first one stored.
        RemoteControlService reread(*f.notifier, *f.servers, f.platform.registry.get<Preferences>());
        QVERIFY(reread.settings().enabled);
        QCOMPARE(reread.settings().key, key);
        QCOMPARE(reread.settings().oscPort, int(port));
        QCOMPARE(reread.settings().allowedSenders, QStringLiteral("10.0.0.5"));
        // Ended before the key changes, so that the rest concerns the first service alone.
        reread.dispose();
        f.remote->regenerateKey();
        QVERIFY(f.remote->settings().key != key);
        // The old key stops working with the very next request, without a restart.
        QCOMPARE(f.request("POST", "/api/control/start", "X-Cuevane-Key: " + key.toUtf8() + "\r\n")->status, 403);
    }

    // Viewers keep receiving every change in order while a panel drives the show.
    void viewersFollowRemoteActions() {
        RemoteFixture f;
        f.remote->setEnabled(true);
        f.notifier->selectTimer(f.ids[0]);
        WsClient viewer(f.server->port());
        // Takes the message sent on connection, so that the loop below begins with the first
        // action.
        QVERIFY(viewer.nextMessage());
        // Even turns switch the blackout on and odd ones off, starting from off: each of the
        // twenty requests is a real change and so has a message of its own.
        for (int i = 0; i < 20; ++i) QCOMPARE(f.control("POST", i % 2 ? "blackout?on=false" : "blackout?on=true")->status, 200);
        bool expected = true;
        int seen = 0;
        // Ends when nothing arrives for 500 ms. As the values alternate, a message lost or out of
        // order breaks the expected sequence, and a loss at the very end shows in the count.
        while (auto m = viewer.nextMessage(500)) {
            QCOMPARE(parse(*m)["data"]["blackout"].get<bool>(), expected);
            expected = !expected;
            ++seen;
        }
        QCOMPARE(seen, 20);
    }
};

CUEVANE_TEST_MAIN(TestRemoteControl)
#include "tst_remote_control.moc"
