/*
 * Checks what happens when the current timer reaches zero: the next one is selected and then
 * started, waits for its fixed start, or nothing moves. Two clocks are at work: advancing the fake
 * one makes a timer run out at once, while the periodic check still comes in real time, so results
 * are awaited with real timeouts. Where nothing should happen, the check is called directly
 * instead of waiting for a tick. The last tests cover the service behind the tick, with and
 * without a native handler on its channel.
 */
#include "core/support/json.h"
#include "core/support/time_of_day.h"
#include "platform/method_channel.h"
#include "room_fixture.h"
#include "show/background_timer.h"
#include "show/display/schedule.h"

#include <QDateTime>
#include "core/support/log.h"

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
        // The check comes once a second, so 1500 ms leaves room for one tick and some delay.
        QTRY_COMPARE_WITH_TIMEOUT(f.state().currentId(), std::optional<QString>(ids[1]), 1500);
        // Selection and start are two steps: the next timer is first shown stopped at its full
        // duration, then starts shortly after.
        QVERIFY(!f.state().transport().running());
        QCOMPARE(f.state().transport().remainingMs(), 7000);
        QTRY_VERIFY_WITH_TIMEOUT(f.state().transport().running(), 500);
        // The fake clock has not moved since the start, so the full 7000 ms remain.
        QCOMPARE(f.state().transport().remainingAt(f.clock().nowMs()), 7000);
    }

    // A timer with a fixed start reached early waits for it: not started 100 ms later, the state says when
    // it will start (and the schedule ends the show from then); at that time it starts by itself.
    void aFixedStartReachedEarlyWaitsForItsTime() {
        RoomFixture f;
        // One second before the first timer ends at 05:25:50, which is 4 min 10 s ahead of the
        // 05:30 start.
        f.clock().setMs(QDateTime(QDate(2026, 12, 16), QTime(5, 25, 49)).toMSecsSinceEpoch());
        const auto ids = f.addTimers({1000});
        Cuevane::Options later{.id = QStringLiteral("fixed")};
        later.fixedStart = parseTimeOfDay(QStringLiteral("05:30"));
        f.notifier->addTimer(Cuevane(QStringLiteral("Keynote"), 600000, later));
        f.notifier->setAutoAdvance(true);
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(1000);
        QTRY_COMPARE_WITH_TIMEOUT(f.state().currentId(), std::optional<QString>(QStringLiteral("fixed")), 1500);
        const int64_t at = QDateTime(QDate(2026, 12, 16), QTime(5, 30)).toMSecsSinceEpoch();
        QCOMPARE(f.state().startsAt(), std::optional<int64_t>(at));
        // Real time, well past the usual delay before a start, so a timer that ignored its fixed
        // start would be running by now.
        QTest::qWait(300);
        QVERIFY(!f.state().transport().running());
        // Also fixes the place of starts_at as the last key of the state's JSON.
        QVERIFY(QByteArray::fromStdString(dumpCompact(f.state().toJson()))
                    .endsWith(",\"starts_at\":" + QByteArray::number(at) + "}"));
        // 05:30 plus 600000 ms: the show is expected to end at 05:40, counted from the planned
        // start and not from now.
        QCOMPARE(computeSchedule(f.state(), f.clock().nowMs()).projectedEnd, std::optional<int64_t>(at + 600000));
        // Jumps exactly to the start time, which must already count as reached.
        f.clock().setMs(at);
        QTRY_VERIFY_WITH_TIMEOUT(f.state().transport().running(), 1500);
        QVERIFY(!f.state().startsAt());
        QCOMPARE(f.state().transport().remainingAt(f.clock().nowMs()), 600000);
    }

    // Three reasons to stay: the option is off, the timer is paused, or no timer follows (index 1
    // of two).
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
        // One second past the 2000 ms duration; the remaining time checked below is 0, not -1000.
        f.clock().advanceMs(3000);
        if (paused) f.notifier->pause();
        f.notifier->_checkAutoAdvance();  // what the once-a-second tick runs
        // Lets a start or selection that was only queued run, so that it would be seen by the
        // checks below.
        QCoreApplication::processEvents();
        QCOMPARE(*f.state().currentId(), ids[current]);
        // Reaching zero does not stop the transport: it still runs unless it was paused.
        QCOMPARE(f.state().transport().running(), !paused);
        QCOMPARE(f.state().transport().remainingAt(f.clock().nowMs()), 0);
    }

    void switchingAutoAdvanceOnPastZeroAdvances() {
        RoomFixture f;
        const auto ids = f.addTimers({1000, 4000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(10000);
        // The option is off, so being 9 s past zero changes nothing. Once it is on, the next tick
        // must act on a zero reached long before.
        f.notifier->_checkAutoAdvance();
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
        // Two advances are needed, each on a tick of its own, hence the longer timeout. The last
        // timer then stays current and running.
        QTRY_COMPARE_WITH_TIMEOUT(f.state().currentId(), std::optional<QString>(ids[2]), 4000);
        QTRY_VERIFY_WITH_TIMEOUT(f.state().transport().running(), 500);
    }

    void missingNativeTimerIsLoggedOncePerStart() {
        LogCapture logs;
        {
            // The fixture's life is the service's: it runs inside this block and is stopped once
            // the fixture is destroyed. The second start is ignored, so the missing plug-in is
            // logged once and not twice.
            RoomFixture f;
            QVERIFY(BackgroundTimerService::isRunning());
            BackgroundTimerService::startBackgroundTimer([] {});  // already running: nothing
        }
        QVERIFY(!BackgroundTimerService::isRunning());
        QCOMPARE(
            logs.countStartingWith(QStringLiteral("BackgroundTimerService: plug-in de minuterie en arrière-plan indisponible")),
            1);
        QVERIFY(
            logs.lines().first().contains("No implementation found for method startBackgroundTimer on channel background_timer"));
    }

    void nativeHandlerReceivesTheInterval() {
        Json received;
        MethodChannel::setHandler(QStringLiteral("background_timer"), [&](const QString& method, const Json& args) {
            if (method == u"startBackgroundTimer") received = args;
            return Json();
        });
        LogCapture logs;
        { RoomFixture f; }
        // The handler refers to a local variable, so it must be removed before the test returns.
        MethodChannel::setHandler(QStringLiteral("background_timer"), nullptr);
        QCOMPARE(QString::fromStdString(dumpCompact(received)), QStringLiteral("{\"intervalMs\":1000}"));
        QCOMPARE(logs.countStartingWith(QStringLiteral("BackgroundTimerService")), 0);
    }
};

CUEVANE_TEST_MAIN(TestAutoAdvance)
#include "tst_auto_advance.moc"
