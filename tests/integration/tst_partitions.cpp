// Two posts and a broker when the network splits: a real Mosquitto, the posts in this process, each
// reaching the broker by its own loopback address, and a cut made by the kernel (a blackhole route for
// that address, in this test's private network namespace): packets vanish as with a pulled cable, TCP
// keeps what it could not send and delivers it when the route comes back.
#include "mosquitto_broker.h"
#include "post_fixture.h"
#include "test_environment.h"

#include "mqtt/mqtt_link.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace cuevane;
using namespace cuevane::test;

namespace {

const QString kAddressA = QStringLiteral("127.0.0.2");
const QString kAddressB = QStringLiteral("127.0.0.3");
const QString kState = QStringLiteral("cuevane/salle-a/state");

bool ip(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("ip"), arguments);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The routes of this namespace: the local table looked up after our blackhole rules, so that a rule can
// cut one loopback address.
bool prepareCuts() {
    if (qEnvironmentVariableIsSet("CUEVANE_NO_PRIVATE_NETWORK")) return false;
    return ip({"rule", "add", "pref", "100", "lookup", "local"}) && ip({"rule", "del", "pref", "0"});
}

QString pref(const QString& address) { return QString::number(10 + address.section(QLatin1Char('.'), 3).toInt()); }
void cut(const QString& address) { QVERIFY(ip({"rule", "add", "to", address, "blackhole", "pref", pref(address)})); }
void heal(const QString& address) { QVERIFY(ip({"rule", "del", "pref", pref(address)})); }
void healAll() {
    for (const QString& address : {kAddressA, kAddressB}) ip({"rule", "del", "pref", pref(address)});
}

// A timer's message as the posts and the broker hold it.
QString messageOf(const RoomState& state) { return state.message()->visible() ? state.message()->text() : QString(); }

struct Show {
    Show() : broker({}, "0.0.0.0") {
        QVERIFY(broker.start());
        a = std::make_unique<Post>(broker.port(), QStringLiteral("Régie A"), false, 0, kAddressA);
        runningShow(*a);
        a->connectNow();
        QTRY_VERIFY_WITH_TIMEOUT(a->link.publishing(), 10000);
        b = std::make_unique<Post>(broker.port(), QStringLiteral("Régie B"), true, 0, kAddressB);
        b->settings.autoTakeover = true;
        b->settings.takeoverDelayMs = 500;
        b->connectNow();
        b->link.setOwnAddress(QStringLiteral("10.0.0.2:8080"));  // a known standby: the writer beats
        QTRY_COMPARE_WITH_TIMEOUT(b->link.bannerText(), QStringLiteral("Secours — suit « Régie A » (en ligne)"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->link.standbyAddress().isEmpty(), 10000);
        // The writer now says it is alive every second: a standby that stops hearing it has cause to look.
        QVERIFY(broker.next(QStringLiteral("cuevane/salle-a/heartbeat")));
        QTest::qWait(100);  // the standby has it too
    }
    QString retainedMessage() const {
        const auto text = broker.retained(kState);
        return text && text->contains("\"visible\":true") ? QString::fromUtf8(*text) : QString();
    }
    MosquittoBroker broker;
    std::unique_ptr<Post> a, b;
};

}  // namespace

class TestPartitions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!prepareCuts()) QSKIP("needs a private network namespace (root)");
    }
    void cleanup() { healAll(); }  // a test that failed mid-cut leaves the next one whole

    // B's own link down for longer than the keep-alive while A runs the show: B cannot tell whether A is
    // there, and never takes over by itself; at the heal it follows what A did meanwhile.
    void aStandbyCutOffNeverTakesOver() {
        Show show;
        QSignalSpy roles(&show.b->link, &MqttLink::roleChanged);
        cut(kAddressB);
        QTRY_VERIFY_WITH_TIMEOUT(show.b->link.bannerText().contains(QStringLiteral("ne joint plus le broker")), 10000);
        show.a->room.showMessage(QStringLiteral("Pause dans 5 min"), MessageColor::orange);
        show.a->room.next();
        QTest::qWait(9000);  // past the keep-alive: B's connection is gone, and so is A's heartbeat for B
        QCOMPARE(roles.count(), 0);
        QVERIFY(show.a->link.publishing());
        heal(kAddressB);
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(show.b->room.state()), QStringLiteral("Pause dans 5 min"), 40000);
        QCOMPARE(show.b->room.state().currentId(), show.a->room.state().currentId());
        QCOMPARE(roles.count(), 0);
        QVERIFY(show.a->link.publishing());
    }

    // The broker's machine loses its network: nobody changes role, and at the heal the standby follows the
    // writer's show as it went on meanwhile.
    void theBrokerCutOffChangesNobody() {
        Show show;
        QSignalSpy rolesA(&show.a->link, &MqttLink::roleChanged), rolesB(&show.b->link, &MqttLink::roleChanged);
        cut(kAddressA);
        cut(kAddressB);
        show.a->room.showMessage(QStringLiteral("Dernière minute"), MessageColor::red);
        QTest::qWait(9000);
        heal(kAddressA);
        heal(kAddressB);
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(show.b->room.state()), QStringLiteral("Dernière minute"), 40000);
        QTRY_VERIFY_WITH_TIMEOUT(show.retainedMessage().contains(QStringLiteral("Dernière minute")), 10000);
        QCOMPARE(rolesA.count(), 0);
        QCOMPARE(rolesB.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(show.a->link.publishing(), 20000);
    }

    // A's link down for 5 s (less than the keep-alive): B proves its own path works and takes over. What A
    // wrote during the cut reaches the broker late, with the old term: it is written over, never followed,
    // and A follows B. Every screen ends on B's show.
    void aShortGlitchLosesNothingOfTheNewWriter() {
        Show show;
        cut(kAddressA);
        show.a->room.showMessage(QStringLiteral("Message pendant la coupure"), MessageColor::green);
        QTRY_VERIFY_WITH_TIMEOUT(show.b->link.publishing(), 10000);
        QCOMPARE(show.b->link.term(), uint64_t(2));
        show.b->room.showMessage(QStringLiteral("Reprise par la régie B"), MessageColor::orange);
        QTest::qWait(1000);
        heal(kAddressA);
        QTRY_COMPARE_WITH_TIMEOUT(show.a->link.role(), MqttLink::Role::follower, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(show.a->room.state()), QStringLiteral("Reprise par la régie B"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(show.retainedMessage().contains(QStringLiteral("Reprise par la régie B")), 10000);
        QTest::qWait(2000);  // whatever A had queued has arrived by now
        QVERIFY(show.retainedMessage().contains(QStringLiteral("Reprise par la régie B")));
        QCOMPARE(messageOf(show.a->room.state()), QStringLiteral("Reprise par la régie B"));
        QVERIFY(show.b->link.publishing());
    }
};

int main(int argc, char** argv) {
    isolateUserDirectories();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    TestPartitions tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_partitions.moc"
