#include "core/support/log.h"
#include "room_fixture.h"
#include "show/display/show_display.h"

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>

using namespace cuevane;
using namespace cuevane::test;

class TestRoomState : public QObject {
    Q_OBJECT
private slots:
    void init() { resetUserData(); }

    void startWithoutCurrentTimerDoesNothing() {
        RoomFixture f;
        f.addTimers({60000});
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        f.notifier->start();
        QCOMPARE(spy.count(), 0);
        QVERIFY(!f.state().transport().running());
    }

    void pauseAfter12_3sThenReset() {
        RoomFixture f;
        const auto ids = f.addTimers({300000});
        f.notifier->selectTimer(ids[0]);
        const int64_t startedAt = f.clock().nowMs();
        f.notifier->start();
        f.clock().advanceMs(12300);
        f.notifier->pause();
        QVERIFY(!f.state().transport().running());
        QCOMPARE(f.state().transport().startedAt(), std::optional<int64_t>(startedAt));
        QCOMPARE(f.state().transport().remainingMs(), 287700);

        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        f.notifier->pause();  // already paused
        QCOMPARE(spy.count(), 0);

        f.notifier->reset();
        QVERIFY(!f.state().transport().startedAt());
        QCOMPARE(f.state().transport().remainingMs(), 300000);
    }

    void commitReanchorsRunningTransport() {
        RoomFixture f;
        const auto ids = f.addTimers({60000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(10000);
        f.notifier->setBlackout(true);
        const auto& t = f.state().transport();
        QVERIFY(t.running());
        QCOMPARE(t.startedAt(), std::optional<int64_t>(f.clock().nowMs()));
        QCOMPARE(t.remainingMs(), 50000);
        QCOMPARE(f.state().utcNow(), f.clock().nowMs());
    }

    void startWhileRunningKeepsTheCountdown() {
        RoomFixture f;
        const auto ids = f.addTimers({60000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(5000);
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        f.notifier->start();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(f.state().transport().remainingAt(f.clock().nowMs()), 55000);
    }

    void timeAdjustments_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("add a minute, running") << true << qint64(60000) << qint64(70000);
        QTest::newRow("add a minute, paused") << false << qint64(60000) << qint64(70000);
        QTest::newRow("subtract a minute, running") << true << qint64(-60000) << qint64(0);
        QTest::newRow("subtract a minute, paused") << false << qint64(-60000) << qint64(0);
        QTest::newRow("subtract a second, running") << true << qint64(-1000) << qint64(9000);
    }
    void timeAdjustments() {
        QFETCH(bool, running);
        QFETCH(qint64, amount);
        RoomFixture f;
        const auto ids = f.addTimers({60000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(50000);  // 10 s left
        if (!running) {
            f.notifier->pause();
            f.clock().advanceMs(3000);  // a paused timer does not move
        }
        LogCapture logs;
        if (amount > 0) f.notifier->addTime(amount);
        else f.notifier->subtractTime(-amount);
        const auto& t = f.state().transport();
        QCOMPARE(t.running(), running);
        QTEST(qint64(t.remainingMs()), "expected");
        if (running) QCOMPARE(t.startedAt(), std::optional<int64_t>(f.clock().nowMs()));
        QCOMPARE(f.state().utcNow(), f.clock().nowMs());
        QCOMPARE(logs.lines(), QStringList{amount > 0 ? QStringLiteral("⚠️ addTime appelé: +%1ms").arg(amount)
                                                      : QStringLiteral("⚠️ subtractTime appelé: -%1ms").arg(-amount)});
    }

    void nextAndPreviousAtTheEnds() {
        RoomFixture f;
        const auto ids = f.addTimers({1000, 2000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        f.notifier->previous();
        f.notifier->selectTimer(QStringLiteral("no-such-id"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(f.state().transport().running());
        f.notifier->setAutoAdvance(false);
        f.notifier->next();
        f.notifier->start();
        f.notifier->next();  // on the last one
        QCOMPARE(*f.state().currentId(), ids[1]);
        QVERIFY(f.state().transport().running());
    }

    void nextFollowUp_data() {
        QTest::addColumn<bool>("autoAdvance");
        QTest::addColumn<bool>("wasRunning");
        QTest::addColumn<bool>("runsLater");
        QTest::newRow("auto-advance, running") << true << true << true;
        QTest::newRow("auto-advance, stopped") << true << false << false;
        QTest::newRow("no auto-advance, running") << false << true << false;
    }
    void nextFollowUp() {
        QFETCH(bool, autoAdvance);
        QFETCH(bool, wasRunning);
        RoomFixture f;
        const auto ids = f.addTimers({60000, 45000});
        f.notifier->setAutoAdvance(autoAdvance);
        f.notifier->selectTimer(ids[0]);
        if (wasRunning) f.notifier->start();
        f.notifier->next();
        QCOMPARE(*f.state().currentId(), ids[1]);
        QVERIFY(!f.state().transport().running());
        QCOMPARE(f.state().transport().remainingMs(), 45000);
        QFETCH(bool, runsLater);
        if (runsLater) QTRY_VERIFY_WITH_TIMEOUT(f.state().transport().running(), 1000);
        else QTest::qWait(250);  // the follow-up would have run after 200 ms
        QCOMPARE(f.state().transport().running(), runsLater);
        QCOMPARE(f.state().transport().remainingAt(f.clock().nowMs()), 45000);
    }

    void previousFollowUpIsDroppedAfterDispose() {
        RoomFixture f;
        const auto ids = f.addTimers({1000, 2000});
        f.notifier->setAutoAdvance(true);
        f.notifier->selectTimer(ids[1]);
        f.notifier->start();
        f.notifier->previous();
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        f.notifier->dispose();
        QTest::qWait(250);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!f.state().transport().running());
    }

    void selectingTheRunningTimerRestoresItsDuration() {
        RoomFixture f;
        const auto ids = f.addTimers({60000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(7000);
        f.notifier->selectTimer(ids[0]);
        QVERIFY(!f.state().transport().running());
        QVERIFY(!f.state().transport().startedAt());
        QCOMPARE(f.state().transport().remainingMs(), 60000);
    }

    void deletingTimers() {
        RoomFixture f;
        const auto ids = f.addTimers({1000, 2000, 3000});
        f.notifier->selectTimer(ids[1]);
        f.notifier->start();
        f.notifier->deleteTimer(ids[0]);
        QCOMPARE(*f.state().currentId(), ids[1]);
        f.notifier->deleteTimer(ids[1]);
        QVERIFY(!f.state().currentId());
        QVERIFY(f.state().transport().running());  // the transport is not touched
        QCOMPARE(f.titles(), QStringLiteral("C"));
    }

    void clearAndReplace() {
        RoomFixture f;
        const auto ids = f.addTimers({1000, 2000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.notifier->clearAllTimers();
        QVERIFY(f.state().timers().isEmpty());
        QVERIFY(!f.state().currentId());
        QVERIFY(!f.state().transport().running());
        QCOMPARE(f.state().transport().remainingMs(), 0);
        QCOMPARE(readFile(f.storage->_timersFile()), QByteArray("[]"));

        const TimerList three{Cuevane("X", 5000), Cuevane("Y", 6000), Cuevane("Z", 7000)};
        f.notifier->replaceAllTimers(three);
        QCOMPARE(*f.state().currentId(), three[0].id());
        QCOMPARE(f.state().transport().remainingMs(), 5000);
        QVERIFY(!f.state().transport().startedAt());

        f.notifier->replaceAllTimers({});
        QVERIFY(!f.state().currentId());
        QCOMPARE(f.state().transport().remainingMs(), 0);
    }

    // Counting overtime: past zero the countdown goes on below zero, through commits, a pause and added time;
    // turned off, it is back at 0. Off (the default), it stops at 0 as always.
    void overtime() {
        RoomFixture f;
        const auto ids = f.addTimers({10000, 20000});
        f.notifier->selectTimer(ids[0]);
        f.notifier->start();
        f.clock().advanceMs(12000);
        f.notifier->showMessage(QStringLiteral("x"), MessageColor::green);  // a commit re-anchors
        QCOMPARE(f.state().remainingAt(f.clock().nowMs()), 0);
        f.notifier->setCountOvertime(true);
        f.notifier->reset();
        f.notifier->start();
        f.clock().advanceMs(12000);
        QCOMPARE(f.state().remainingAt(f.clock().nowMs()), -2000);
        f.notifier->showMessage(QStringLiteral("y"), MessageColor::green);
        f.clock().advanceMs(1000);
        QCOMPARE(f.state().remainingAt(f.clock().nowMs()), -3000);
        f.notifier->pause();
        QCOMPARE(f.state().transport().remainingMs(), -3000);
        f.notifier->addTime(10000);
        QCOMPARE(f.state().transport().remainingMs(), 7000);
        f.notifier->subtractTime(10000);
        QCOMPARE(f.state().transport().remainingMs(), -3000);
        f.notifier->start();
        f.notifier->setCountOvertime(false);
        QCOMPARE(f.state().remainingAt(f.clock().nowMs()), 0);
        // Reset and next behave as always.
        f.notifier->setCountOvertime(true);
        f.notifier->reset();
        QCOMPARE(f.state().transport().remainingMs(), 10000);
    }

    // A countdown to a time of day starts at what is left until then, selected, reset or started.
    void countdownToATimeOfDay() {
        RoomFixture f;
        const int64_t now = f.clock().nowMs();
        const QString until = QDateTime::fromMSecsSinceEpoch(now + 45 * 60000).toString(QStringLiteral("HH:mm"));
        Cuevane::Options o;
        o.endAt = parseTimeOfDay(until);
        const Cuevane lunch(QStringLiteral("Déjeuner"), 3600000, o);
        f.notifier->addTimer(lunch);
        f.notifier->selectTimer(lunch.id());
        const int64_t expected = nearestTimeOfDay(*o.endAt, now) - now;
        QVERIFY(expected > 44 * 60000 && expected <= 45 * 60000);
        QCOMPARE(f.state().transport().remainingMs(), expected);
        f.clock().advanceMs(5 * 60000);
        f.notifier->start();
        QCOMPARE(f.state().transport().remainingMs(), expected - 5 * 60000);
        // Its thresholds and its progress follow the span it really covers, not the minute that stands in the
        // file for its duration; a resume keeps that span.
        auto record = [&f] { return f.state().timers().front(); };
        QCOMPARE(record().durationMs(), expected - 5 * 60000);
        QCOMPARE(record().warnYellowMs(), Cuevane::defaultWarnYellowMs(expected - 5 * 60000));
        QCOMPARE(record().warnRedMs(), Cuevane::defaultWarnRedMs(expected - 5 * 60000));
        QCOMPARE(record().endAt(), o.endAt);
        QCOMPARE(record().id(), lunch.id());
        QVERIFY(f.storage->loadTimers().front().durationMs() == expected - 5 * 60000);
        f.clock().advanceMs(60000);
        f.notifier->pause();
        f.notifier->start();
        QCOMPARE(record().durationMs(), expected - 5 * 60000);
        f.clock().advanceMs(-60000);

        // Started once its time has passed (a late show), it ends at once instead of lasting until tomorrow;
        // with overtime counted it counts from that time.
        f.notifier->reset();
        f.clock().advanceMs(expected - 5 * 60000 + 7000);
        f.notifier->selectTimer(lunch.id());
        QCOMPARE(f.state().transport().remainingMs(), 0);
        f.notifier->start();
        QCOMPARE(f.state().remainingAt(f.clock().nowMs()), 0);
        f.notifier->pause();
        f.notifier->setCountOvertime(true);
        f.notifier->reset();
        f.notifier->start();
        QCOMPARE(f.state().remainingAt(f.clock().nowMs()), -7000);
    }

    // The schedule's settings are kept in the settings file, and only while in use.
    void scheduleSettingsInTheFile() {
        RoomFixture f;
        const QString path = f.storage->_settingsFile();
        f.notifier->setBlackout(false);
        const QByteArray plain = readFile(path);
        QVERIFY(!plain.contains("count_overtime") && !plain.contains("planned_start"));
        f.notifier->setCountOvertime(true);
        f.notifier->setPlannedStart(parseTimeOfDay("09:30"));
        QVERIFY(readFile(path).endsWith(R"(,"count_overtime":true,"planned_start":"09:30"})"));
        f.makeNotifier();
        QVERIFY(f.state().countOvertime());
        QCOMPARE(f.state().plannedStart(), parseTimeOfDay("09:30"));
        f.notifier->setCountOvertime(false);
        f.notifier->setPlannedStart(std::nullopt);
        QCOMPARE(readFile(path), plain);
    }

    void rundownStopsAtItsLimit() {
        RoomFixture f;
        TimerList full;
        for (int i = 0; i < 10000; ++i) full.append(Cuevane("T", 1000));
        f.notifier->replaceAllTimers(full);
        QSignalSpy failures(f.notifier.get(), &RoomStateNotifier::saveFailed);
        QVERIFY(!f.notifier->addTimer(Cuevane("Un de trop", 1000)));
        QCOMPARE(f.state().timers().size(), 10000);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures[0][0].toString(), QStringLiteral("Erreur: le rundown compte déjà 10000 timers, le maximum"));
    }

    void reorder_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        QTest::newRow("0 to 3") << 0 << 3 << "BCAD";
        QTest::newRow("3 to 0") << 3 << 0 << "DABC";
        QTest::newRow("first below the last") << 0 << 4 << "BCDA";
        QTest::newRow("onto itself") << 1 << 1 << "ABCD";
        QTest::newRow("just below itself") << 1 << 2 << "ABCD";
        QTest::newRow("old out of range") << 4 << 0 << "ABCD";
        QTest::newRow("new out of range") << 0 << 5 << "ABCD";
        QTest::newRow("negative") << -1 << 0 << "ABCD";
    }
    void reorder() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        RoomFixture f;
        f.addTimers({1, 2, 3, 4});
        const bool valid = from >= 0 && from < 4 && to >= 0 && to <= 4;
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        QCOMPARE(f.notifier->reorderTimers(from, to), valid);
        QCOMPARE(spy.count(), valid ? 1 : 0);
        QCOMPARE(f.titles(), order);
    }

    void updateTimer() {
        RoomFixture f;
        const auto ids = f.addTimers({60000});
        const QByteArray before = readFile(f.storage->_timersFile());
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        f.notifier->updateTimer(Cuevane("Ghost", 1000));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(readFile(f.storage->_timersFile()), before);

        f.notifier->selectTimer(ids[0]);
        f.notifier->updateTimer(Cuevane("Renamed", 90000, {.id = ids[0]}));
        QCOMPARE(f.state().timers()[0].title(), QStringLiteral("Renamed"));
        QCOMPARE(f.state().transport().remainingMs(), 60000);  // new duration waits for the next reset
        QVERIFY(readFile(f.storage->_timersFile()).contains("Renamed"));
    }

    void messages() {
        RoomFixture f;
        LogCapture logs;
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        const auto initialCustomization = f.state().customization();
        f.notifier->flashMessage();  // on the hidden initial message
        QVERIFY(f.state().message()->flash());
        QVERIFY(!f.state().message()->visible());
        QTRY_VERIFY_WITH_TIMEOUT(!f.state().message()->flash(), 1000);
        QVERIFY(!f.state().message()->visible());

        f.notifier->showMessage(QStringLiteral("Plus que 5 minutes"), MessageColor::red);
        const auto shown = f.state().message();
        QVERIFY(shown->visible());
        QCOMPARE(shown->color(), MessageColor::red);
        f.notifier->hideMessage();
        QVERIFY(!f.state().message()->visible());
        QCOMPARE(f.state().message()->text(), QStringLiteral("Plus que 5 minutes"));
        QVERIFY(f.state().message() != shown);
        QCOMPARE(f.state().customization(), initialCustomization);  // untouched records stay the same object

        const QStringList expected{QStringLiteral("⚡ flashMessage appelé"), QStringLiteral("📨 showMessage appelé"),
                                   QStringLiteral("🚫 hideMessage appelé")};
        QCOMPARE(logs.lines(), expected);
        QCOMPARE(spy.count(), 4);
        const auto last = spy.last();
        QCOMPARE(last[0].value<RoomStatePtr>()->message(), shown);
    }

    void customizationLogLineAndSettingsFile() {
        RoomFixture f;
        LogCapture logs;
        f.notifier->updateCustomization(f.state().customization()->copyWith(
            {.logoUrl = std::optional<QString>(QStringLiteral("/hosted_images/logo.png")), .showTimecode = true}));
        QCOMPARE(logs.lines(), QStringList{QStringLiteral(
                                   "RoomStateProvider: Mise à jour customization = {logo_url: /hosted_images/logo.png, "
                                   "background_url: null, background_color: null, logo_scale: 1.0, logo_position: top-left, "
                                   "show_current_time: false, show_timecode: true}")});
        f.notifier->setAutoAdvance(true);
        QCOMPARE(readFile(f.storage->_settingsFile()),
                 QByteArray(R"({"auto_advance":true,"blackout":false,"customization":{"logo_url":"/hosted_images/logo.png",)"
                            R"("background_url":null,"background_color":null,"logo_scale":1.0,"logo_position":"top-left",)"
                            R"("show_current_time":false,"show_timecode":true}})"));
    }

    void synchronizedStateIsStampedAndCommitsNothing() {
        RoomFixture f;
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        const auto before = f.notifier->statePtr();
        const RoomState a = f.notifier->getSynchronizedState();
        f.clock().advanceMs(1000);
        const RoomState b = f.notifier->getSynchronizedState();
        QCOMPARE(b.utcNow() - a.utcNow(), 1000);
        QCOMPARE(f.notifier->statePtr(), before);
        QCOMPARE(spy.count(), 0);
    }

    void loadsFilesAtConstruction() {
        RoomFixture f;
        const auto ids = f.addTimers({1000, 2000});
        f.notifier->setBlackout(true);
        f.notifier->updateCustomization(f.state().customization()->copyWith({.logoScale = 2.0}));
        f.notifier->showMessage(QStringLiteral("Micro 2 coupé"), MessageColor::orange);
        f.makeNotifier();
        QCOMPARE(f.titles(), QStringLiteral("AB"));
        QVERIFY(!f.state().currentId());
        QVERIFY(f.state().blackout());
        QVERIFY(!f.state().autoAdvance());
        QCOMPARE(f.state().customization()->logoScale(), 2.0);
        // The room's message comes back on its screens, as the blackout does; hidden, nothing of it stays.
        QVERIFY(f.state().message()->visible());
        QCOMPARE(f.state().message()->text(), QStringLiteral("Micro 2 coupé"));
        QCOMPARE(f.state().message()->color(), MessageColor::orange);
        f.notifier->hideMessage();
        QVERIFY(!readFile(supportDirectory() + "/app_settings.json").contains("message"));
        f.makeNotifier();
        QVERIFY(!f.state().message()->visible());
    }

    // Values that read are applied; a file with any value of the wrong type is copied aside (once) before
    // the next change of the settings overwrites it.
    void settingsThatDoNotApply_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("blackout");
        QTest::addColumn<bool>("autoAdvance");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<bool>("copied");
        QTest::newRow("blackout only") << QByteArray(R"({"blackout":true})") << true << false << QString() << false;
        QTest::newRow("bad scale keeps the rest")
            << QByteArray(R"({"blackout":true,"customization":{"logo_url":"/hosted_images/a.png","logo_scale":"2"}})") << true
            << false << QStringLiteral("/hosted_images/a.png") << true;
        QTest::newRow("switch of the wrong type")
            << QByteArray(R"({"blackout":"yes","auto_advance":true,"customization":{"logo_url":"l.png"}})") << false << true
            << QStringLiteral("l.png") << true;
        QTest::newRow("message without a colour")
            << QByteArray(R"({"blackout":true,"message":{"text":"Bonjour"}})") << true << false << QString() << true;
        QTest::newRow("customization not an object")
            << QByteArray(R"({"auto_advance":true,"customization":3})") << false << true << QString() << true;
    }
    void settingsThatDoNotApply() {
        QFETCH(QByteArray, file);
        QFETCH(bool, copied);
        writeFile(supportDirectory() + "/app_settings.json", file);
        LogCapture logs;
        RoomFixture f;
        QTEST(f.state().blackout(), "blackout");
        QTEST(f.state().autoAdvance(), "autoAdvance");
        QTEST(f.state().customization()->logoUrl().value_or(QString()), "logo");
        QCOMPARE(f.state().customization()->logoScale(), 1.0);
        QCOMPARE(logs.countStartingWith(QStringLiteral("Erreur lors de l'application des paramètres: ")), copied ? 1 : 0);
        const QStringList copies = QDir(supportDirectory()).entryList({"app_settings.json.unreadable-*"}, QDir::Files);
        QCOMPARE(copies.size(), copied ? 1 : 0);
        f.notifier->setBlackout(!f.state().blackout());
        if (copied) QCOMPARE(readFile(supportDirectory() + "/" + copies.first()), file);
        f.makeNotifier();  // the next start reads the rewritten file: nothing more to copy
        QCOMPARE(QDir(supportDirectory()).entryList({"app_settings.json.unreadable-*"}, QDir::Files).size(), copied ? 1 : 0);
    }

    // Durations from files can be any 64-bit number: nothing may overflow (UBSan aborts on it).
    void extremeDurationsSaturate_data() {
        QTest::addColumn<qint64>("duration");
        QTest::newRow("max") << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << std::numeric_limits<qint64>::min();
        QTest::newRow("negative") << qint64(-5000);
    }
    void extremeDurationsSaturate() {
        QFETCH(qint64, duration);
        const QByteArray file = "[{\"id\":\"a\",\"title\":\"A\",\"duration_ms\":" + QByteArray::number(duration) +
                                "},{\"id\":\"b\",\"title\":\"B\",\"duration_ms\":" + QByteArray::number(duration) + "}]";
        writeFile(supportDirectory() + "/timers.json", file);
        RoomFixture f;
        QCOMPARE(f.state().timers().size(), 2);
        f.notifier->setAutoAdvance(true);
        f.notifier->selectTimer("a");
        f.notifier->start();
        f.clock().advanceMs(1500);
        const int64_t now = f.clock().nowMs();
        QVERIFY(f.state().transport().remainingAt(now) >= 0);
        (void)computeShowProgress(f.state(), now);
        f.notifier->addTime(std::numeric_limits<int64_t>::max());
        QVERIFY(f.state().transport().remainingAt(f.clock().nowMs()) > 0);
        f.notifier->subtractTime(std::numeric_limits<int64_t>::min());
        f.notifier->subtractTime(std::numeric_limits<int64_t>::max());
        QCOMPARE(f.state().transport().remainingMs(), 0);
        f.notifier->addTime(std::numeric_limits<int64_t>::min());
        QCOMPARE(f.state().transport().remainingMs(), 0);
        f.notifier->_checkAutoAdvance();
        f.notifier->pause();
        f.notifier->reset();
        f.notifier->start();
        f.clock().advanceMs(1000);
        f.notifier->pause();
        const ShowProgress p = computeShowProgress(f.state(), f.clock().nowMs());
        QVERIFY(p.progress >= 0.0 && p.progress <= 1.0);
        QVERIFY(p.leftMs >= 0);
        if (duration > 0) QCOMPARE(f.state().transport().remainingMs(), duration - 1000);
    }

    void failedSaveIsReportedAndStateKept() {
        RoomFixture f;
        QDir().mkpath(f.storage->_timersFile());  // a directory where the file should go: every write fails
        QDir().mkpath(f.storage->_settingsFile());
        QSignalSpy failures(f.notifier.get(), &RoomStateNotifier::saveFailed);
        LogCapture logs;
        QVERIFY(!f.notifier->addTimer(Cuevane("A", 1000)));
        f.notifier->setBlackout(true);
        QCOMPARE(f.state().timers().size(), 1);
        QVERIFY(f.state().blackout());
        QCOMPARE(failures.count(), 2);
        QVERIFY(failures[0][0].toString().startsWith("Erreur lors de la sauvegarde des timers: "));
        QVERIFY(failures[1][0].toString().startsWith("Erreur lors de la sauvegarde des paramètres: "));
        QCOMPARE(logs.countStartingWith(QStringLiteral("Erreur lors de la sauvegarde des timers: ")), 1);
    }

    void disposeReleasesObservers() {
        RoomFixture f;
        f.addTimers({1000});
        QSignalSpy spy(f.notifier.get(), &RoomStateNotifier::changed);
        f.notifier->dispose();
        f.notifier->setBlackout(true);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!f.notifier->isAlive());
    }
};

CUEVANE_TEST_MAIN(TestRoomState)
#include "tst_room_state.moc"
