// Events out to real receivers: liblo's oscdump, an HTTP server on a real socket, mosquitto_sub on a real
// Mosquitto. The show is the real controller (with a fake clock for the thresholds).
#include "automations/automation_service.h"
#include "core/models/speaker_message.h"
#include "core/support/json.h"
#include "core/support/log.h"
#include "mosquitto_broker.h"
#include "mqtt/mqtt_link.h"
#include "platform/preferences.h"
#include "remote/osc_message.h"
#include "room_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUuid>
#include <QtTest>

using namespace cuevane;
using namespace cuevane::test;

namespace {

// An HTTP server on loopback that records what it receives and answers as told.
class HttpReceiver : public QObject {
public:
    enum class Mode { ok, silent, redirect, keepAlive };
    struct Request {
        QByteArray method, target, contentType, body;
    };

    explicit HttpReceiver(const QHostAddress& address = QHostAddress::LocalHost) {
        server_.listen(address, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://%1:%2%3").arg(server_.serverAddress().toString()).arg(server_.serverPort()).arg(path);
    }
    Mode mode = Mode::ok;
    QString redirectTo;
    QList<Request> requests;
    QSet<QTcpSocket*> connections;  // kept open (keepAlive)
    int status = 200;  // what keepAlive answers
    // What a server does to idle connections after a while.
    void dropConnections() {
        for (QTcpSocket* s : std::exchange(connections, {})) s->abort();
    }

private:
    void onData(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        qsizetype length = 0;
        for (const QByteArray& line : lines) {
            const QByteArray lower = line.toLower();
            if (lower.startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            if (lower.startsWith("content-type:")) r.contentType = line.mid(13).trimmed();
        }
        if (buffer.size() < end + 4 + length) return;
        r.body = buffer.mid(end + 4, length);
        buffers_.remove(s);
        requests << r;
        if (mode == Mode::silent) return;
        if (mode == Mode::redirect)
            s->write("HTTP/1.1 302 Found\r\nLocation: " + redirectTo.toUtf8() + "\r\nContent-Length: 0\r\n\r\n");
        if (mode == Mode::keepAlive) {
            connections.insert(s);
            return (void)s->write("HTTP/1.1 " + QByteArray::number(status) + " OK\r\nContent-Length: 2\r\n\r\nok");
        }
        if (mode != Mode::redirect) s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        s->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// liblo's oscdump on a free port: what it prints, one line per message.
class OscDump {
public:
    OscDump() {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        port = probe.localPort();
        probe.close();
        process.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(port)});
        process.waitForStarted(5000);
        // Listening once it prints what it is sent.
        QUdpSocket ping;
        const QByteArray packet = encodeOscMessage(QStringLiteral("/ping"), {});
        for (int i = 0; i < 100 && !output.contains("/ping"); ++i) {
            ping.writeDatagram(packet, QHostAddress::LocalHost, port);
            process.waitForReadyRead(50);
            output += process.readAllStandardOutput();
        }
        output.clear();
    }
    ~OscDump() {
        process.kill();
        process.waitForFinished(3000);
    }
    QStringList lines() {
        output += process.readAllStandardOutput();
        QStringList out;
        // "<time tag> /address types arguments": the time tag says nothing here.
        for (const QByteArray& l : output.split('\n'))
            if (!l.trimmed().isEmpty()) out << QString::fromUtf8(l.trimmed()).section(QLatin1Char(' '), 1);
        return out;
    }
    quint16 port = 0;
    QProcess process;
    QByteArray output;
};

AutomationRule oscRule(ShowEvent event, quint16 port, const QString& arguments) {
    AutomationRule r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.event = event;
    r.target = AutomationRule::Target::osc;
    r.port = port;
    r.address = QStringLiteral("/lumiere/") + showEventKey(event);
    r.arguments = arguments;
    return r;
}

AutomationRule httpRule(ShowEvent event, const QString& url, const QString& body = {}, int timeoutMs = 2000) {
    AutomationRule r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.event = event;
    r.target = AutomationRule::Target::http;
    r.method = body.isEmpty() ? QStringLiteral("GET") : QStringLiteral("POST");
    r.url = url;
    r.body = body;
    r.timeoutMs = timeoutMs;
    return r;
}

struct Fixture : RoomFixture {
    Fixture() { service = std::make_unique<AutomationService>(*notifier, clock(), supportDir()); }
    QString supportDir() { return platform.registry.get<StandardDirectories>().applicationSupportDirectory(); }
    void rules(QList<AutomationRule> list) {
        AutomationSettings s;
        s.enabled = true;
        s.rules = std::move(list);
        service->apply(s);
    }
    std::unique_ptr<AutomationService> service;
};

}  // namespace

class TstAutomations : public QObject {
    Q_OBJECT
private slots:
    void init() { resetUserData(); }

    // Each kind of event reaches each kind of receiver, with its placeholders filled in.
    void eventsReachRealReceivers() {
        Fixture f;
        OscDump osc;
        HttpReceiver http;
        f.addTimers({300000, 600000});
        f.notifier->updateTimer(Cuevane(QStringLiteral("Accueil \"VIP\" & co"), 300000,
                                        {.id = f.state().timers()[0].id(), .speaker = QStringLiteral("Marie")}));
        f.rules({
            oscRule(ShowEvent::started, osc.port, QStringLiteral("{title} {remaining_s} {position} 1.5 texte")),
            oscRule(ShowEvent::paused, osc.port, QStringLiteral("{remaining}")),
            httpRule(ShowEvent::next, http.url(QStringLiteral("/cue?titre={title}&n={position}"))),
            httpRule(ShowEvent::messageShown, http.url(QStringLiteral("/message")),
                     QStringLiteral("{\"texte\":\"{message}\",\"couleur\":\"{color}\"}")),
            oscRule(ShowEvent::messageHidden, osc.port, QString()),
            oscRule(ShowEvent::blackoutOn, osc.port, QStringLiteral("{blackout}")),
            httpRule(ShowEvent::blackoutOff, http.url(QStringLiteral("/noir")), QStringLiteral("fin du noir {time}")),
        });
        f.notifier->selectTimer(f.state().timers()[0].id());
        f.notifier->start();
        QTRY_COMPARE(osc.lines().size(), 1);
        QCOMPARE(osc.lines()[0], QStringLiteral("/lumiere/started siifs \"Accueil \"VIP\" & co\" 300 1 1.500000 \"texte\""));
        QTRY_COMPARE(http.requests.size(), 1);
        QCOMPARE(http.requests[0].method, QByteArray("GET"));
        QCOMPARE(http.requests[0].target, QByteArray("/cue?titre=Accueil%20%22VIP%22%20%26%20co&n=1"));

        f.clock().advanceMs(61500);
        f.notifier->pause();
        QTRY_COMPARE(osc.lines().size(), 2);
        QCOMPARE(osc.lines()[1], QStringLiteral("/lumiere/paused s \"03:58\""));

        f.notifier->showMessage(QStringLiteral("Dites \"merci\""), MessageColor::orange);
        QTRY_COMPARE(http.requests.size(), 2);
        QCOMPARE(http.requests[1].contentType, QByteArray("application/json"));
        QCOMPARE(http.requests[1].body, QByteArray("{\"texte\":\"Dites \\\"merci\\\"\",\"couleur\":\"orange\"}"));
        f.notifier->hideMessage();
        QTRY_COMPARE(osc.lines().size(), 3);
        QCOMPARE(osc.lines()[2], QStringLiteral("/lumiere/message_hidden"));
        f.notifier->setBlackout(true);
        QTRY_COMPARE(osc.lines().size(), 4);
        QCOMPARE(osc.lines()[3], QStringLiteral("/lumiere/blackout_on s \"true\""));
        f.notifier->setBlackout(false);
        QTRY_COMPARE(http.requests.size(), 3);
        QVERIFY(http.requests[2].body.startsWith("fin du noir "));
        for (const AutomationRule& r : f.service->settings().rules)
            QVERIFY2(!f.service->statusIsError(r.id), qPrintable(f.service->status(r.id)));
    }

    // Orange, red, zero, overtime and the end of the show come from the clock, once each, with no commit.
    void thresholdsFireOnTheirOwn() {
        Fixture f;
        OscDump osc;
        f.addTimers({3000});
        f.notifier->updateTimer(
            Cuevane(QStringLiteral("A"), 3000, {.id = f.state().timers()[0].id(), .warnYellowMs = 2000, .warnRedMs = 1000}));
        f.notifier->setCountOvertime(true);
        QList<AutomationRule> list;
        for (ShowEvent e : {ShowEvent::orange, ShowEvent::red, ShowEvent::finished, ShowEvent::overtime, ShowEvent::showEnded})
            list << oscRule(e, osc.port, QStringLiteral("{remaining_s}"));
        f.rules(list);
        f.notifier->selectTimer(f.state().timers()[0].id());
        f.notifier->start();
        // The service's timer wakes when the fake clock says the threshold is reached.
        for (const QString& expected : {QStringLiteral("/lumiere/orange i 2"), QStringLiteral("/lumiere/red i 1")}) {
            f.clock().advanceMs(1000);
            QTRY_VERIFY_WITH_TIMEOUT(osc.lines().contains(expected), 3000);
        }
        f.clock().advanceMs(1000);
        QTRY_COMPARE_WITH_TIMEOUT(osc.lines().size(), 5, 3000);
        QCOMPARE(osc.lines().mid(2),
                 (QStringList{QStringLiteral("/lumiere/finished i 0"), QStringLiteral("/lumiere/overtime i 0"),
                              QStringLiteral("/lumiere/show_ended i 0")}));
        // Time put back above orange: orange is said again when crossed again; nothing else meanwhile.
        f.notifier->addTime(2500);
        f.clock().advanceMs(600);
        QTRY_COMPARE_WITH_TIMEOUT(osc.lines().size(), 6, 3000);
        QCOMPARE(osc.lines()[5], QStringLiteral("/lumiere/orange i 1"));
    }

    // A dead target is timed out and said once; the console and the other rules go on meanwhile.
    void slowTargetsDoNotHoldTheShow() {
        Fixture f;
        OscDump osc;
        HttpReceiver silent;
        silent.mode = HttpReceiver::Mode::silent;
        const AutomationRule slow = httpRule(ShowEvent::started, silent.url(QStringLiteral("/lent")), {}, 300);
        f.rules({slow, oscRule(ShowEvent::started, osc.port, QStringLiteral("{title}"))});
        f.addTimers({60000});
        QElapsedTimer elapsed;
        elapsed.start();
        f.notifier->selectTimer(f.state().timers()[0].id());
        f.notifier->start();
        QTRY_COMPARE(osc.lines().size(), 1);
        QVERIFY(f.service->status(slow.id).isEmpty() || !f.service->statusIsError(slow.id));
        QTRY_COMPARE(f.service->status(slow.id), QStringLiteral("pas de réponse en 300 ms"));
        QVERIFY(f.service->statusIsError(slow.id));
        QVERIFY(elapsed.elapsed() >= 300);
    }

    // Redirects: to the same host followed; to another host only when the rule allows it; never to file:.
    void redirectsAreChecked() {
        LogCapture logs;
        Fixture f;
        HttpReceiver first, other(QHostAddress(QStringLiteral("127.0.0.2")));
        first.mode = HttpReceiver::Mode::redirect;
        AutomationRule r = httpRule(ShowEvent::blackoutOn, first.url(QStringLiteral("/a")));
        struct Case {
            QString location;
            bool allowOtherHosts;
            QString status;
        };
        const QList<Case> cases{
            {other.url(QStringLiteral("/b")), false, QStringLiteral("redirection vers un autre hôte refusée (127.0.0.2)")},
            {other.url(QStringLiteral("/b")), true, QStringLiteral("HTTP 200")},
            {QStringLiteral("file:///etc/passwd"), true, QStringLiteral("redirection refusée vers « file »")},
            // Said to the operator and logged, but not the key the address carries.
            {QStringLiteral("https://127.0.0.1/a?key=s3cret&ms=5"), false,
             QStringLiteral("redirection vers https://127.0.0.1/a?key=…&ms=5 : mettez cette adresse dans la règle")},
        };
        for (const Case& c : cases) {
            first.redirectTo = c.location;
            r.allowOtherHosts = c.allowOtherHosts;
            f.rules({r});
            f.service->test(r.id);
            QTRY_COMPARE(f.service->status(r.id), c.status);
        }
        QCOMPARE(other.requests.size(), 1);
        QVERIFY(logs.countStartingWith(QStringLiteral("Automatisations: règle ")) > 0);
        QVERIFY(!logs.lines().join('\n').contains(QStringLiteral("s3cret")));
        // Refused before anything is sent.
        for (const QString& url :
             {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://x/y"), QStringLiteral("http://{title}/x")}) {
            r.url = url;
            f.rules({r});
            QVERIFY(f.service->statusIsError(r.id));
        }
    }

    // A connection kept open is used again; one the server closed meanwhile costs nothing but a new one.
    void connectionsAreKeptAndRenewed() {
        Fixture f;
        HttpReceiver http;
        http.mode = HttpReceiver::Mode::keepAlive;
        const AutomationRule r = httpRule(ShowEvent::blackoutOn, http.url(QStringLiteral("/noir")), QStringLiteral("{blackout}"));
        f.rules({r});
        for (int i = 1; i <= 3; ++i) {
            if (i == 3) http.dropConnections();
            http.status = 200 + i;  // each answer tells itself apart in the rule's status
            f.service->test(r.id);
            QTRY_COMPARE(http.requests.size(), i);
            QTRY_COMPARE(f.service->status(r.id), QStringLiteral("HTTP %1").arg(200 + i));
            if (i == 2) QCOMPARE(http.connections.size(), 1);  // the second went on the first's connection
        }
        QVERIFY(!f.service->statusIsError(r.id));
    }

    // A flood of events is cut per rule, the rest said as ignored; another rule keeps its own budget.
    void floodsAreRateLimitedPerRule() {
        Fixture f;
        OscDump osc;
        const AutomationRule flood = oscRule(ShowEvent::blackoutOn, osc.port, QString());
        const AutomationRule calm = oscRule(ShowEvent::messageShown, osc.port, QString());
        f.rules({flood, calm});
        for (int i = 0; i < 50; ++i) {
            f.notifier->setBlackout(true);
            f.notifier->setBlackout(false);
        }
        f.notifier->showMessage(QStringLiteral("ok"), MessageColor::green);
        QTRY_VERIFY(osc.lines().contains(QStringLiteral("/lumiere/message_shown")));
        // The calm rule's datagram left after the flood's: every datagram of the flood has arrived.
        const int sent = osc.lines().count(QStringLiteral("/lumiere/blackout_on"));
        const QString status = f.service->status(flood.id);
        static const QRegularExpression ignored(QStringLiteral("trop d'événements : (\\d+) ignorés$"));
        const auto m = ignored.match(status);
        QVERIFY2(m.hasMatch(), qPrintable(status));
        QCOMPARE(sent + m.captured(1).toInt(), 50);
        QVERIFY2(sent >= int(AutomationService::kBurst) && sent < 20, qPrintable(QString::number(sent)));
        QVERIFY(f.service->statusIsError(flood.id));
        QVERIFY(!f.service->statusIsError(calm.id));
    }

    // MQTT through the show's broker link; the show's own topics stay the link's.
    void mqttThroughTheLink() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        Fixture f;
        MqttLink link(*f.notifier, &f.platform.registry.get<Preferences>(), &f.platform.registry.get<StandardDirectories>(),
                      f.clock());
        MqttLink::Settings s;
        s.enabled = true;
        s.host = QStringLiteral("127.0.0.1");
        s.port = broker.port();
        s.show = QStringLiteral("salle-1");
        QVERIFY(!link.apply(s));
        QTRY_VERIFY_WITH_TIMEOUT(link.publishing(), 5000);
        f.service->setMqttPublisher([&link](const QString& t, const QByteArray& p) { return link.publishEvent(t, p); });
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"),
                  {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(broker.port()),
                   QStringLiteral("-t"), QStringLiteral("regie/#"), QStringLiteral("-v")});
        QVERIFY(sub.waitForStarted(5000));
        // mosquitto_sub says nothing when it has subscribed: a message it prints says it.
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((broker.publish(QStringLiteral("regie/ping"), "1", false), heard += sub.readAllStandardOutput(),
                                  heard.contains("regie/ping 1")),
                                 5000);
        AutomationRule r;
        r.id = QStringLiteral("mqtt-1");
        r.event = ShowEvent::blackoutOn;
        r.target = AutomationRule::Target::mqtt;
        r.topic = QStringLiteral("regie/{event}");
        r.payload = QStringLiteral("noir {blackout}");
        AutomationRule reserved = r;
        reserved.id = QStringLiteral("mqtt-2");
        reserved.topic = QStringLiteral("cuevane/salle-1/state");
        f.rules({r, reserved});
        f.notifier->setBlackout(true);
        QTRY_VERIFY_WITH_TIMEOUT((heard += sub.readAllStandardOutput(), heard.contains("regie/blackout_on noir true")), 5000);
        QVERIFY(f.service->status(reserved.id).startsWith(QStringLiteral("sujet réservé")));
        sub.kill();
        sub.waitForFinished(3000);
    }

    // Kept in the support folder; a standby that follows another post's show sends nothing; an unreadable
    // file is kept aside, not lost.
    // Putting the show back after a restart is not a move in the room: nothing is sent; a later resume after a
    // pause is "Timer repris", not a second "Timer lancé".
    void aRestartSendsNothingAndAResumeIsItsOwnEvent() {
        OscDump osc;
        Fixture f;
        f.addTimers({300000});
        f.rules({oscRule(ShowEvent::started, osc.port, QString()), oscRule(ShowEvent::resumed, osc.port, QString())});
        const QString id = f.state().timers()[0].id();
        QVERIFY(f.notifier->restoreTransport(id, TransportState(true, f.clock().nowMs() - 20000, 300000), true));
        QVERIFY(f.state().transport().running());
        f.notifier->pause();
        f.notifier->start();
        QTRY_COMPARE(osc.lines(), QStringList{QStringLiteral("/lumiere/resumed")});
        QTest::qWait(100);
        QCOMPARE(osc.lines().size(), 1);
    }

    // A file with rules that do not read keeps the ones that do; the file as it was is set aside and the
    // operator is told which were left out.
    void aBadRuleLeavesTheOthers() {
        struct Case {
            const char* name;
            int rules;
            int badAt;  // 1-based, 0: none
            int kept;
            QString said;
        };
        const QList<Case> cases{
            {"an overlong URL", 3, 2, 2, QStringLiteral("règle 2 : url too long")},
            {"101 rules", 101, 0, 100, QStringLiteral("règles 101 à 101 : plus de 100 règles")},
            {"an unknown event and too many", 102, 1, 100, QStringLiteral("règle 1 : unknown event never ; règles 102 à 102")},
        };
        for (const Case& c : cases) {
            resetUserData();
            LogCapture logs;
            Fixture f;
            AutomationSettings s;
            s.enabled = true;
            for (int i = 0; i < std::min(c.rules, 100); ++i)
                s.rules.append(httpRule(ShowEvent::blackoutOn, QStringLiteral("http://10.0.0.5/go?key=s3cret&n=%1").arg(i)));
            Json j = s.toJson();
            for (int i = 100; i < c.rules; ++i) j["rules"].push_back(j["rules"][0]);
            if (c.badAt > 0 && c.rules == 3)
                j["rules"][size_t(c.badAt - 1)]["url"] = "http://10.0.0.5/?key=s3cret&" + std::string(5000, 'x');
            if (c.badAt > 0 && c.rules != 3) j["rules"][size_t(c.badAt - 1)]["event"] = "never";
            const QString path = QDir(f.supportDir()).filePath(QStringLiteral("automatisations.json"));
            f.service.reset();
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(dumpCompact(j)));
            file.close();
            f.service = std::make_unique<AutomationService>(*f.notifier, f.clock(), f.supportDir());
            QVERIFY2(f.service->settings().enabled, c.name);
            QCOMPARE(f.service->settings().rules.size(), c.kept);
            QVERIFY2(f.service->leftOutNote().contains(c.said), qPrintable(f.service->leftOutNote()));
            QCOMPARE(QDir(f.supportDir()).entryList({QStringLiteral("automatisations.json.unreadable-*")}).size(), 1);
            QCOMPARE(logs.countStartingWith(QStringLiteral("Automatisations: laissé de côté : ") + c.said.left(8)), 1);
            QVERIFY(!logs.lines().join('\n').contains(QStringLiteral("s3cret")));
        }
    }

    void keptFollowedAndUnreadable() {
        OscDump osc;
        {
            Fixture f;
            f.rules({oscRule(ShowEvent::blackoutOn, osc.port, QStringLiteral("{blackout}"))});
        }
        Fixture f;
        QCOMPARE(f.service->settings().rules.size(), 1);
        QVERIFY(f.service->settings().enabled);
        QSignalSpy fired(f.service.get(), &AutomationService::eventFired);
        RoomState followed = f.state();
        f.notifier->setFollowing(true);
        f.notifier->follow(followed.copyWith({.blackout = true}));
        QVERIFY(f.state().blackout());
        QCOMPARE(fired.count(), 0);
        f.notifier->setFollowing(false);
        f.notifier->setBlackout(false);
        f.notifier->setBlackout(true);
        QTRY_COMPARE(osc.lines(), QStringList{QStringLiteral("/lumiere/blackout_on s \"true\"")});

        const QString path = QDir(f.supportDir()).filePath(QStringLiteral("automatisations.json"));
        f.service.reset();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"enabled\": tru");
        file.close();
        f.service = std::make_unique<AutomationService>(*f.notifier, f.clock(), f.supportDir());
        QVERIFY(!f.service->settings().enabled);
        QCOMPARE(QDir(f.supportDir()).entryList({QStringLiteral("automatisations.json.unreadable-*")}).size(), 1);
    }
};

CUEVANE_TEST_MAIN(TstAutomations)
#include "tst_automations.moc"
