// The show against the clock: planned starts, projected end, ahead/behind, overtime and countdowns to a time
// of day, on a table of shows, in Paris time (a day with no clock change unless said).
#include "services/display/schedule.h"
#include "support/time_of_day.h"
#include "test_environment.h"

#include <QDateTime>
#include <ctime>

using namespace cuevane;

namespace {

// An instant on a local date and time in Paris.
int64_t at(const QString& dateTime) {
    return QDateTime::fromString(dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toMSecsSinceEpoch();
}
int64_t today(const QString& time) { return at("2026-12-16 " + time); }
constexpr int64_t kMin = 60000;

Cuevane timer(const QString& id, int minutes, std::optional<QString> fixedStart = {}, std::optional<QString> endAt = {}) {
    Cuevane::Options o;
    o.id = id;
    if (fixedStart) o.fixedStart = parseTimeOfDay(*fixedStart);
    if (endAt) o.endAt = parseTimeOfDay(*endAt);
    return Cuevane(id, minutes * kMin, o);
}

QString clock(std::optional<int64_t> ms) {
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("dd HH:mm:ss")) : QStringLiteral("-");
}

}  // namespace

class TestSchedule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("TZ", "Europe/Paris");
        tzset();
    }

    void timesOfDay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes");
        for (auto [text, minutes] : {std::pair{"14:00", 840}, {"9:05", 545}, {"14h00", 840}, {"14h", 840},
                                     {"14 h 30", 870}, {"00:00", 0}, {"23:59", 1439}, {"24:00", -1}, {"14", -1},
                                     {"14:5", -1}, {"", -1}, {"midi", -1}, {"12:60", -1}})
            QTest::newRow(text) << QString::fromUtf8(text) << minutes;
    }
    void timesOfDay() {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        QCOMPARE(parseTimeOfDay(text).value_or(-1), minutes);
        if (minutes >= 0) QCOMPARE(parseTimeOfDay(formatTimeOfDay(minutes)).value_or(-1), minutes);
    }

    // A countdown to a time of day lasts what the wall clock says, across midnight and clock changes.
    void countdownToATimeOfDay_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("until");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("later today") << "2026-12-16 13:15:30" << "14:00" << qint64(44 * kMin + 30000);
        QTest::newRow("passed: tomorrow") << "2026-12-16 14:00:00" << "14:00" << qint64(24 * 60 * kMin);
        QTest::newRow("across midnight") << "2026-12-16 23:50:00" << "00:10" << qint64(20 * kMin);
        QTest::newRow("spring forward: one hour less") << "2026-03-29 01:30:00" << "03:30" << qint64(60 * kMin);
        QTest::newRow("spring forward: a time that does not exist") << "2026-03-29 01:30:00" << "02:30" << qint64(60 * kMin);
        QTest::newRow("fall back: one hour more") << "2026-10-25 01:30:00" << "03:30" << qint64(180 * kMin);
    }
    void countdownToATimeOfDay() {
        QFETCH(QString, now);
        QFETCH(QString, until);
        const int64_t start = at(now);
        QTEST(qint64(nextTimeOfDay(*parseTimeOfDay(until), start) - start), "ms");
    }

    // Shows of a conference day. "current" is the timer current (and how much is left), or none.
    void shows_data() {
        QTest::addColumn<TimerList>("timers");
        QTest::addColumn<QString>("plannedStart");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("remainingMin");
        QTest::addColumn<QString>("plannedStarts");
        QTest::addColumn<QString>("plannedEnd");
        QTest::addColumn<QString>("projectedEnd");
        QTest::addColumn<QString>("offset");
        const TimerList three{timer("a", 30), timer("b", 30), timer("c", 30)};
        QTest::newRow("before the planned start: the show waits for it")
            << three << "09:00" << "08:00:00" << -1 << 0 << "16 09:00:00,16 09:30:00,16 10:00:00" << "16 10:30:00"
            << "16 10:30:00" << "-";
        QTest::newRow("nothing current after the start: from now")
            << three << "09:00" << "09:10:00" << -1 << 0 << "16 09:00:00,16 09:30:00,16 10:00:00" << "16 10:30:00"
            << "16 10:40:00" << "-";
        QTest::newRow("second timer late by five minutes")
            << three << "09:00" << "09:50:00" << 1 << 15 << "16 09:00:00,16 09:30:00,16 10:00:00" << "16 10:30:00"
            << "16 10:35:00" << "En retard de 5 min";
        QTest::newRow("early by two minutes")
            << three << "09:00" << "09:40:00" << 1 << 18 << "16 09:00:00,16 09:30:00,16 10:00:00" << "16 10:30:00"
            << "16 10:28:00" << "En avance de 2 min";
        QTest::newRow("without a planned start: from the first fixed start")
            << TimerList{timer("a", 20), timer("b", 30, QStringLiteral("10:00")), timer("c", 15)} << "" << "09:00:00"
            << -1 << 0 << "-,16 10:00:00,16 10:30:00" << "16 10:45:00" << "16 10:45:00" << "-";
        const TimerList lunchDay{timer("talk", 60), timer("lunch", 60, {}, QStringLiteral("14:00")), timer("after", 60)};
        QTest::newRow("a lunch until 14:00 absorbs a late morning")
            << lunchDay << "12:00" << "12:50:00" << 0 << 20 << "16 12:00:00,16 13:00:00,16 14:00:00" << "16 15:00:00"
            << "16 15:00:00" << "En retard de 10 min";
        QTest::newRow("a lunch until 14:00 started after 14:00 lasts nothing")
            << lunchDay << "12:00" << "14:05:00" << 0 << 0 << "16 12:00:00,16 13:00:00,16 14:00:00" << "16 15:00:00"
            << "16 15:05:00" << "En retard de 1 h 05 min";
        const TimerList fixedAfternoon{timer("a", 30), timer("b", 60, QStringLiteral("14:00"))};
        QTest::newRow("a fixed start absorbs an early show")
            << fixedAfternoon << "13:00" << "13:10:00" << 0 << 10 << "16 13:00:00,16 14:00:00" << "16 15:00:00"
            << "16 15:00:00" << "En avance de 10 min";
        QTest::newRow("a fixed start in the past passes the delay on")
            << fixedAfternoon << "13:00" << "14:10:00" << 0 << 10 << "16 13:00:00,16 14:00:00" << "16 15:00:00"
            << "16 15:20:00" << "En retard de 50 min";
        QTest::newRow("past midnight")
            << TimerList{timer("a", 45), timer("b", 45), timer("c", 30, QStringLiteral("00:45"))} << "23:30" << "23:00:00"
            << -1 << 0 << "16 23:30:00,17 00:15:00,17 00:45:00" << "17 01:15:00" << "17 01:30:00" << "-";
        QTest::newRow("empty rundown") << TimerList{} << "09:00" << "08:00:00" << -1 << 0 << "" << "-" << "16 08:00:00" << "-";
    }
    void shows() {
        QFETCH(TimerList, timers);
        QFETCH(QString, plannedStart);
        QFETCH(QString, now);
        QFETCH(int, current);
        QFETCH(int, remainingMin);
        const int64_t t = today(now);
        RoomState state = RoomState::initial(t).copyWith({.timers = timers, .plannedStart = parseTimeOfDay(plannedStart)});
        if (current >= 0)
            state = state.copyWith({.currentId = timers[current].id(),
                                    .transport = TransportState(true, t, remainingMin * kMin)});
        const Schedule s = computeSchedule(state, t);
        QVERIFY(s.inUse);
        QStringList starts;
        for (const auto& p : s.plannedStarts) starts << clock(p);
        QTEST(starts.join(','), "plannedStarts");
        QTEST(clock(s.plannedEnd), "plannedEnd");
        QTEST(clock(s.projectedEnd), "projectedEnd");
        QTEST(s.offsetMs ? offsetText(*s.offsetMs) : QStringLiteral("-"), "offset");
    }

    void unusedAndOvertime() {
        const int64_t t = today("10:00:00");
        const TimerList plain{timer("a", 30), timer("b", 30)};
        QVERIFY(!computeSchedule(RoomState::initial(t).copyWith({.timers = plain}), t).inUse);
        // Past zero with overtime counted: how far over, and the show goes on from now.
        const RoomState over = RoomState::initial(t).copyWith(
            {.timers = plain, .currentId = QStringLiteral("a"), .transport = TransportState(true, t - 31 * kMin, 30 * kMin),
             .countOvertime = true, .plannedStart = parseTimeOfDay("09:29")});
        const Schedule s = computeSchedule(over, t);
        QCOMPARE(s.overtimeMs, kMin);
        QCOMPARE(clock(s.projectedEnd), QStringLiteral("16 10:30:00"));
        QCOMPARE(overtimeText(s.overtimeMs), QStringLiteral("+01:00"));
        QCOMPARE(offsetText(*s.offsetMs), QStringLiteral("En retard de 1 min"));
        QCOMPARE(offsetText(20000), QStringLiteral("À l'heure"));
    }
};

CUEVANE_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
