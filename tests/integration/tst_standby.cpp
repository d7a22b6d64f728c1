// Two posts on one real Mosquitto: the writer and a standby that follows it and takes over.
#include "fake_clock.h"
#include "mosquitto_broker.h"
#include "test_environment.h"

#include "mqtt/mqtt_link.h"
#include "platform/folder_directories.h"
#include "show/state/room_state_provider.h"
#include "show/storage/storage_service.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace cuevane;
using namespace cuevane::test;

namespace {

// One post: its own support folder, clock, show and link.
struct Post {
    Post(int brokerPort, const QString& station, bool standby, int64_t clockShiftMs = 0)
        : clock(1'700'000'000'000 + clockShiftMs),
          directories(folder.path()),
          storage(directories, clock),
          room(storage, clock),
          link(room, nullptr, &directories, clock) {
        QCoreApplication::processEvents();
        MqttLink::Settings s;
        s.enabled = true;
        s.host = QStringLiteral("127.0.0.1");
        s.port = brokerPort;
        s.show = QStringLiteral("salle-a");
        s.station = station;
        s.standby = standby;
        settings = s;
    }
    void connectNow() { QVERIFY(!link.apply(settings)); }
    ~Post() { room.dispose(); }

    QTemporaryDir folder;
    FakeClock clock;
    FolderDirectories directories;
    StorageService storage;
    RoomStateNotifier room;
    MqttLink link;
    MqttLink::Settings settings;
};

void runningShow(Post& post) {
    Cuevane a(QStringLiteral("Accueil"), 300000), b(QStringLiteral("Keynote"), 600000);
    post.room.addTimer(a);
    post.room.addTimer(b);
    post.room.selectTimer(a.id());
    post.room.start();
}

}  // namespace

class TestStandby : public QObject {
    Q_OBJECT
private slots:
    // The standby shows the writer's show read-only, on its own clock, and keeps it on disk; taking over
    // continues the same show with the next term, and the old writer then follows, keeping its own copy.
    void followsThenTakesOver() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        Post a(broker.port(), QStringLiteral("Régie A"), false);
        runningShow(a);
        a.connectNow();
        QTRY_VERIFY_WITH_TIMEOUT(a.link.publishing(), 10000);
        Post b(broker.port(), QStringLiteral("Régie B"), true, -800);  // its clock 0.8 s behind
        b.link.setOwnAddress(QStringLiteral("10.0.0.2:8080"));
        b.connectNow();
        QCOMPARE(b.link.role(), MqttLink::Role::follower);
        QTRY_COMPARE_WITH_TIMEOUT(b.room.state().timers().size(), 2, 10000);
        QVERIFY(b.room.following());
        QTRY_COMPARE(b.link.bannerText(), QStringLiteral("Secours — suit « Régie A » (en ligne)"));
        // The writer knows where the standby's screens connect, for its share dialog.
        QTRY_COMPARE(a.link.standbyAddress(), QStringLiteral("10.0.0.2:8080"));
        // A live change tells the clocks apart; the standby's countdown is the writer's.
        a.clock.advanceMs(1000);
        b.clock.advanceMs(1000);
        a.room.addTime(60000);
        QTRY_COMPARE(b.link.clockWarning(), QStringLiteral("Horloges décalées de 0,8 s — synchroniser les deux postes"));
        QTRY_COMPARE(b.room.state().transport().remainingMs(), a.room.state().transport().remainingMs());
        QVERIFY(std::abs(b.room.state().remainingAt(b.clock.nowMs()) - a.room.state().remainingAt(a.clock.nowMs())) < 50);
        // Read-only: the operator's moves do nothing; the show is on the standby's disk.
        b.room.pause();
        QVERIFY(b.room.state().transport().running());
        QVERIFY(QFile::exists(b.folder.filePath(QStringLiteral("timers.json"))));
        QVERIFY(StorageService(b.directories, b.clock).loadTimers().size() == 2);

        QSignalSpy notices(&a.link, &MqttLink::notice);
        b.link.takeOver();
        QTRY_VERIFY_WITH_TIMEOUT(b.link.publishing(), 10000);
        QCOMPARE(b.link.role(), MqttLink::Role::writer);
        QCOMPARE(b.link.term(), uint64_t(2));
        QVERIFY(!b.room.following());
        QVERIFY(b.room.state().transport().running());
        // The old writer follows and says so; its own show is kept as a file it can import.
        QTRY_COMPARE_WITH_TIMEOUT(a.link.role(), MqttLink::Role::follower, 10000);
        QVERIFY(!notices.isEmpty());
        QCOMPARE(notices.first().first().toString(), QStringLiteral("Ce poste suit maintenant « Régie B »"));
        QCOMPARE(QDir(a.folder.path()).entryList({QStringLiteral("copie-avant-suivi-*.json")}).size(), 1);
        QTRY_COMPARE(a.link.bannerText(), QStringLiteral("Secours — suit « Régie B » (en ligne)"));
        // The new writer's changes reach the old one; nothing it does is published.
        b.room.pause();
        QTRY_VERIFY(!a.room.state().transport().running());
        QCOMPARE(broker.retained(QStringLiteral("cuevane/salle-a/online")), std::optional<QByteArray>("true"));
    }

    // With automatic takeover on, a writer gone takes the standby to writing after the chosen delay; the
    // writer that comes back with its older term follows.
    void takesOverByItselfWhenTheWriterIsGone() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        auto a = std::make_unique<Post>(broker.port(), QStringLiteral("Régie A"), false);
        runningShow(*a);
        a->connectNow();
        QTRY_VERIFY_WITH_TIMEOUT(a->link.publishing(), 10000);
        Post b(broker.port(), QStringLiteral("Régie B"), true);
        b.settings.autoTakeover = true;
        b.settings.takeoverDelayMs = 500;
        b.connectNow();
        QTRY_COMPARE_WITH_TIMEOUT(b.link.bannerText(), QStringLiteral("Secours — suit « Régie A » (en ligne)"), 10000);
        QSignalSpy notices(&b.link, &MqttLink::notice);
        a.reset();  // the writer's last word: offline (as its will says when it dies)
        QTRY_VERIFY(b.link.bannerText().startsWith(QStringLiteral("Secours — suit « Régie A » (hors ligne depuis ")));
        QTRY_VERIFY_WITH_TIMEOUT(b.link.publishing(), 5000);
        QVERIFY(notices.first().first().toString().startsWith(
            QStringLiteral("Ce poste a pris la main : « Régie A » était hors ligne depuis 0,")));
        QCOMPARE(b.room.state().timers().size(), 2);
        QVERIFY(b.room.state().transport().running());

        Post back(broker.port(), QStringLiteral("Régie A"), false);
        back.connectNow();
        QTRY_COMPARE_WITH_TIMEOUT(back.link.role(), MqttLink::Role::follower, 10000);
        QTRY_COMPARE(back.room.state().timers().size(), 2);
        QVERIFY(b.link.publishing());
    }

    // A writer cut off without a word (a pulled cable: its will comes only after the keep-alive): its
    // heartbeats stop, and 3 s later the standby takes it for gone.
    void aSilentWriterIsTakenForGone() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QByteArray state =
            "{\"version\":1,\"utc_now\":1700000000000,\"timers\":[],\"current_id\":null,\"transport\":{\"running\":false,"
            "\"started_at\":null,\"remaining_ms\":0,\"elapsed_ms\":0},\"message\":{\"text\":\"\",\"color\":\"green\","
            "\"visible\":false,\"flash\":false},\"auto_advance\":false,\"blackout\":false,\"customization\":{}}";
        QVERIFY(broker.publish(
            QStringLiteral("cuevane/salle-a/state"), state, true,
            {{QStringLiteral("writer"), QStringLiteral("Régie A")}, {QStringLiteral("term"), QStringLiteral("1")}}));
        QVERIFY(broker.publish(QStringLiteral("cuevane/salle-a/online"), "true"));
        Post b(broker.port(), QStringLiteral("Régie B"), true);
        b.settings.autoTakeover = true;
        b.settings.takeoverDelayMs = 500;
        b.connectNow();
        QTRY_COMPARE_WITH_TIMEOUT(b.link.bannerText(), QStringLiteral("Secours — suit « Régie A » (en ligne)"), 10000);
        QVERIFY(broker.publish(QStringLiteral("cuevane/salle-a/heartbeat"), "1700000000000", false));
        QTest::qWait(1000);  // well inside the 3 s, however busy the machine
        QVERIFY(b.link.bannerText().endsWith(QStringLiteral("(en ligne)")));
        QTRY_VERIFY_WITH_TIMEOUT(b.link.publishing(), 5000);
        QCOMPARE(b.link.term(), uint64_t(2));
    }
};

int main(int argc, char** argv) {
    isolateUserDirectories();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    TestStandby tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_standby.moc"
