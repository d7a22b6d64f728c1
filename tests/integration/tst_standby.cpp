// Two posts on one real Mosquitto: the writer and a standby that follows it and takes over.
#include "mosquitto_broker.h"
#include "post_fixture.h"
#include "sealed.h"
#include "test_environment.h"

#include "mqtt/mqtt_link.h"
#include "show/storage/storage_service.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace cuevane;
using namespace cuevane::test;

// A writer's state as another post publishes it: an empty show.
const QByteArray kWriterState =
    "{\"version\":1,\"utc_now\":1700000000000,\"timers\":[],\"current_id\":null,\"transport\":{\"running\":false,"
    "\"started_at\":null,\"remaining_ms\":0,\"elapsed_ms\":0},\"message\":{\"text\":\"\",\"color\":\"green\","
    "\"visible\":false,\"flash\":false},\"auto_advance\":false,\"blackout\":false,\"customization\":{}}";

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

    // Anyone may publish on an anonymous broker: a state signed "Intrus" with a huge term, with no key or
    // another one, or a replayed old state of the writer, changes nothing; a standby given the wrong key
    // follows nothing and says why.
    void strangersTakeNothing() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        Post a(broker.port(), QStringLiteral("Régie A"), false);
        runningShow(a);
        a.connectNow();
        QTRY_VERIFY_WITH_TIMEOUT(a.link.publishing(), 10000);
        Post b(broker.port(), QStringLiteral("Régie B"), true);
        b.connectNow();
        QTRY_COMPARE_WITH_TIMEOUT(b.room.state().timers().size(), 2, 10000);
        const QString topic = QStringLiteral("cuevane/salle-a/state");
        const QByteArray genuine = broker.retained(topic).value_or(QByteArray());
        QVERIFY(genuine.contains("Accueil"));
        QByteArray pirate = genuine;
        pirate.replace("Accueil", "PIRATE");
        const QList<std::pair<QString, QString>> stranger{{QStringLiteral("writer"), QStringLiteral("Intrus")},
                                                          {QStringLiteral("term"), QStringLiteral("99")}};
        QVERIFY(broker.publish(topic, pirate, true, stranger));
        QVERIFY(broker.publish(topic, pirate, true,
                               {{QStringLiteral("writer"), QStringLiteral("Intrus")},
                                {QStringLiteral("term"), QStringLiteral("18446744073709551615")}}));
        QVERIFY(broker.publish(topic, pirate, true, sealed(ShowKey::generate(), topic, pirate, QStringLiteral("Intrus"), 99, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(b.link.statusText().contains(QStringLiteral("3 message(s) refusé(s)")), 10000);
        // The writer wrote over them; nobody stepped down, nobody followed the stranger.
        a.room.addTime(60000);
        QTRY_VERIFY(!broker.retained(topic).value_or(QByteArray()).contains("PIRATE"));
        QCOMPARE(a.link.role(), MqttLink::Role::writer);
        QVERIFY(a.link.publishing());
        QTRY_COMPARE(b.room.state().transport().remainingMs(), a.room.state().transport().remainingMs());
        QCOMPARE(b.room.state().timers().first().title(), QStringLiteral("Accueil"));
        // An old state of the writer, sent again, is not followed either.
        const QByteArray later = broker.retained(topic).value_or(QByteArray());
        QVERIFY(broker.publish(topic, genuine, false, sealed(kKey, topic, genuine, QStringLiteral("Régie A"), 1, 0)));
        QTest::qWait(300);
        QCOMPARE(b.room.state().transport().remainingMs(), a.room.state().transport().remainingMs());

        Post wrongKey(broker.port(), QStringLiteral("Régie C"), true);
        wrongKey.settings.showKey = ShowKey::generate();
        wrongKey.connectNow();
        QTRY_VERIFY_WITH_TIMEOUT(wrongKey.link.statusText().contains(QStringLiteral("clé du spectacle différente")), 10000);
        QVERIFY(wrongKey.room.state().timers().isEmpty());
        Post noKey(broker.port(), QStringLiteral("Régie D"), true);
        noKey.settings.showKey.clear();
        noKey.connectNow();
        QVERIFY(noKey.link.statusText().startsWith(QStringLiteral("Clé du spectacle manquante")));
        QVERIFY(later.contains("Accueil"));
    }

    // A writer cut off without a word (a pulled cable: its will comes only after the keep-alive): its
    // heartbeats stop; 3 s later the standby finds that the broker still answers it, and takes it for gone.
    void aSilentWriterIsTakenForGone() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString stateTopic = QStringLiteral("cuevane/salle-a/state"), online = QStringLiteral("cuevane/salle-a/online"),
                      heartbeat = QStringLiteral("cuevane/salle-a/heartbeat");
        QVERIFY(broker.publish(stateTopic, kWriterState, true,
                               sealed(kKey, stateTopic, kWriterState, QStringLiteral("Régie A"), 1, 1)));
        QVERIFY(broker.publish(online, "true", true, sealed(kKey, online, "true", QStringLiteral("Régie A"), 1, 1)));
        Post b(broker.port(), QStringLiteral("Régie B"), true);
        b.settings.autoTakeover = true;
        b.settings.takeoverDelayMs = 500;
        b.connectNow();
        QTRY_COMPARE_WITH_TIMEOUT(b.link.bannerText(), QStringLiteral("Secours — suit « Régie A » (en ligne)"), 10000);
        QVERIFY(broker.publish(heartbeat, "1700000000000", false,
                               sealed(kKey, heartbeat, "1700000000000", QStringLiteral("Régie A"), 1, 2)));
        QTest::qWait(1000);  // well inside the 3 s, however busy the machine
        QVERIFY(b.link.bannerText().endsWith(QStringLiteral("(en ligne)")));
        QTRY_VERIFY_WITH_TIMEOUT(b.link.publishing(), 5000);
        QCOMPARE(b.link.term(), uint64_t(2));
    }
    // A writer killed (kill -9, a power cut): the broker says its will at once. The will was sealed when the
    // connection began, before the "true" that connection then said: it is the writer's last word, not a
    // replay, and the standby hears it at once instead of waiting for the silence.
    void aWillSealedBeforeItsOnlineIsHeard() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString stateTopic = QStringLiteral("cuevane/salle-a/state"), online = QStringLiteral("cuevane/salle-a/online");
        QVERIFY(broker.publish(stateTopic, kWriterState, true,
                               sealed(kKey, stateTopic, kWriterState, QStringLiteral("Régie A"), 1, 20)));
        QVERIFY(broker.publish(online, "true", true, sealed(kKey, online, "true", QStringLiteral("Régie A"), 1, 20)));
        Post b(broker.port(), QStringLiteral("Régie B"), true);
        b.connectNow();
        QTRY_COMPARE_WITH_TIMEOUT(b.link.bannerText(), QStringLiteral("Secours — suit « Régie A » (en ligne)"), 10000);
        QVERIFY(broker.publish(online, "false", true, sealed(kKey, online, "false", QStringLiteral("Régie A"), 1, 10)));
        QTRY_VERIFY_WITH_TIMEOUT(b.link.bannerText().contains(QStringLiteral("hors ligne")), 1500);
        // The same will again is a replay.
        QVERIFY(broker.publish(online, "true", true, sealed(kKey, online, "true", QStringLiteral("Régie A"), 1, 30)));
        QTRY_VERIFY(b.link.bannerText().endsWith(QStringLiteral("(en ligne)")));
        QVERIFY(broker.publish(online, "false", true, sealed(kKey, online, "false", QStringLiteral("Régie A"), 1, 5)));
        QTest::qWait(500);
        QVERIFY(b.link.bannerText().endsWith(QStringLiteral("(en ligne)")));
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
