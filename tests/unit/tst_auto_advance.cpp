#include "platform/method_channel.h"
#include "room_fixture.h"
#include "services/background_timer.h"
#include "support/log.h"

using namespace cuevane;
using namespace cuevane::test;

// The checks run on the real once-a-second timers; the fake clock decides what "reached zero" means.
class TestAutoAdvance : public QObject {
    Q_OBJECT
private slots:
    void init() { resetUserData(); }

    void advancesToTheNextTimerAndStartsIt() {
        RoomFixture f;
        const auto ids = f.addTimers({5000, 7000, 9000});
        f.notifier->setAutoAdvance(true);
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.state().currentId(), std::optional<QString>(ids[1]), 1500);
        QVERIFY(!f.state().transport().running());
        QCOMPARE(f.state().transport().remainingMs(), 7000);
        QTRY_VERIFY_WITH_TIMEOUT(f.state().transport().running(), 500);
        QCOMPARE(f.state().transport().remainingAt(f.clock().nowMs()), 7000);
    }

    void staysAtZero_data() {
        QTest::addColumn<bool>("autoAdvance");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("current");
        QTest::newRow("auto-advance off") << false << false << 0;
        QTest::newRow("paused at zero") << true << true << 0;
        QTest::newRow("last timer") << true << false << 1;
    }
    void staysAtZero() {
        QFETCH(bool, autoAdvance);
        QFETCH(bool, paused);
        QFETCH(int, current);
        RoomFixture f;
        const auto ids = f.addTimers({2000, 2000});
        f.notifier->setAutoAdvance(autoAdvance);
        f.notifier->selectTimer(ids[current]);
        f.notifier->start();
        f.clock().advanceMs(3000);
        if (paused) f.notifier->pause();
        QTest::qWait(1300);
        QCOMPARE(*f.state().currentId(), ids[current]);
        QCOMPARE(f.state().transport().running(), !paused);
        QCOMPARE(f.state().transport().remainingAt(f.clock().nowMs()), 0);
    }

    void switchingAutoAdvanceOnPastZeroAdvances() {
        RoomFixture f;
        const auto ids = f.addTimers({1000, 4000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(10000);
        QTest::qWait(1100);
        QCOMPARE(*f.state().currentId(), ids[0]);
        f.notifier->setAutoAdvance(true);
        QTRY_COMPARE_WITH_TIMEOUT(f.state().currentId(), std::optional<QString>(ids[1]), 1500);
    }

    void zeroDurationTimersAdvanceOneByOne() {
        RoomFixture f;
        const auto ids = f.addTimers({0, 0, 0});
        f.notifier->setAutoAdvance(true);
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        QTRY_COMPARE_WITH_TIMEOUT(f.state().currentId(), std::optional<QString>(ids[2]), 4000);
        QTRY_VERIFY_WITH_TIMEOUT(f.state().transport().running(), 500);
    }

    void missingNativeTimerIsLoggedOncePerStart() {
        LogCapture logs;
        {
            RoomFixture f;
            QVERIFY(BackgroundTimerService::isRunning());
            BackgroundTimerService::startBackgroundTimer([] {});  // already running: nothing
        }
        QVERIFY(!BackgroundTimerService::isRunning());
        QCOMPARE(logs.countStartingWith(QStringLiteral("BackgroundTimerService: plug-in de minuterie en arrière-plan indisponible")), 1);
        QVERIFY(logs.lines().first().contains("No implementation found for method startBackgroundTimer on channel background_timer"));
    }

    void nativeHandlerReceivesTheInterval() {
        Json received;
        MethodChannel::setHandler(QStringLiteral("background_timer"), [&](const QString& method, const Json& args) {
            if (method == u"startBackgroundTimer") received = args;
            return Json();
        });
        LogCapture logs;
        { RoomFixture f; }
        MethodChannel::setHandler(QStringLiteral("background_timer"), nullptr);
        QCOMPARE(QString::fromStdString(dumpCompact(received)), QStringLiteral("{\"intervalMs\":1000}"));
        QCOMPARE(logs.countStartingWith(QStringLiteral("BackgroundTimerService")), 0);
    }
};

CUEVANE_TEST_MAIN(TestAutoAdvance)
#include "tst_auto_advance.moc"
