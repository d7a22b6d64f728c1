// The show against the clock: planned starts, projected end, ahead/behind, overtime and countdowns to a time
// of day, on a table of shows, in Paris time (a day with no clock change unless said).
#include "core/support/time_of_day.h"
#include "show/display/schedule.h"
#include "test_environment.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <ctime>

using namespace cuevane;

namespace {

// An instant on a local date and time in Paris.
int64_t at(const QString& dateTime) {
    // The text carries no zone, so Qt reads it in the process's local zone; the result is Paris
    // time only once initTestCase has set TZ.
    return QDateTime::fromString(dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toMSecsSinceEpoch();
}
// The fixed winter day behind the short times of the tables; it is why expected instants start
// with "16", or "17" once past midnight.
int64_t today(const QString& time) { return at("2026-12-16 " + time); }
constexpr int64_t kMin = 60000;

// Durations are given in minutes and stored in milliseconds; the two optional times go through
// parseTimeOfDay, so these tables also depend on that parser.
Cuevane timer(const QString& id, int minutes, std::optional<QString> fixedStart = {}, std::optional<QString> endAt = {}) {
    Cuevane::Options o;
    o.id = id;
    if (fixedStart) o.fixedStart = parseTimeOfDay(*fixedStart);
    if (endAt) o.endAt = parseTimeOfDay(*endAt);
    return Cuevane(id, minutes * kMin, o);
}

// The day of the month is printed so that a result on the wrong side of midnight fails: "16
// 00:45:00" and "17 00:45:00" differ. An absent instant becomes "-", which lets the tables expect
// it as plain text.
QString clock(std::optional<int64_t> ms) {
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("dd HH:mm:ss")) : QStringLiteral("-");
}

}  // namespace

// Each _data slot fills the table that the slot of the same name then runs through, row by row.
// The cases share nothing but the process's time zone; every schedule is computed from a state
// built on the spot and an explicit instant, never from the real clock.
class TestSchedule : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots and their tables. tzset makes the C library take up
    // the new TZ, so local conversions no longer depend on the machine's own zone.
    void initTestCase() {
        qputenv("TZ", "Europe/Paris");
        tzset();
    }

    void timesOfDay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes");
        // The first pair is spelled out because the element type of the list is deduced from it.
        // Expected values are minutes since midnight, 14 * 60 + 30 = 870 for "14 h 30", up to
        // 1439; -1 marks a text that must be refused. An hour alone needs its "h", and minutes
        // need two digits.
        for (auto [text, minutes] : {std::pair{"14:00", 840},
                                     {"9:05", 545},
                                     {"14h00", 840},
                                     {"14h", 840},
                                     {"14 h 30", 870},
                                     {"00:00", 0},
                                     {"23:59", 1439},
                                     {"24:00", -1},
                                     {"14", -1},
                                     {"14:5", -1},
                                     {"", -1},
                                     {"midi", -1},
                                     {"12:60", -1}})
            QTest::newRow(text) << QString::fromUtf8(text) << minutes;
    }
    void timesOfDay() {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        // -1 cannot be mistaken for a real result, since midnight is 0 and accepted times are
        // never negative.
        QCOMPARE(parseTimeOfDay(text).value_or(-1), minutes);
        // Formatting need not give back the text typed, as "14h" and "14:00" are the same time; it
        // must only give a text that parses to the same minutes.
        if (minutes >= 0) QCOMPARE(parseTimeOfDay(formatTimeOfDay(minutes)).value_or(-1), minutes);
    }

    // Every time of day of the show is its occurrence nearest to the instant it is compared with: across
    // midnight both ways, on the days the clocks change, and a time just passed stays passed.
    void nearestOccurrence_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("instant");
        // The table the pages are tested on too (tests/browser/pages.test.mjs).
        QFile file(QStringLiteral(CUEVANE_SOURCE_DIR "/tests/fixtures/time_of_day.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("cases")).toArray();
        // Malformed JSON or a missing "cases" key gives an empty array rather than an error, so
        // the size is checked to keep a broken fixture from passing unnoticed.
        QVERIFY(cases.size() >= 10);
        for (const auto& c : cases) {
            const QJsonObject o = c.toObject();
            // newRow copies the name, so the temporary behind qPrintable only has to last for this
            // statement.
            QTest::newRow(qPrintable(o.value(QStringLiteral("name")).toString()))
                << o.value(QStringLiteral("reference")).toString() << o.value(QStringLiteral("time")).toString()
                << o.value(QStringLiteral("instant")).toString();
        }
    }
    void nearestOccurrence() {
        QFETCH(QString, reference);
        QFETCH(QString, time);
        // The time is dereferenced without a check, so each fixture row must hold one that
        // parseTimeOfDay accepts. The result is compared as local text with the row's "instant".
        QTEST(QDateTime::fromMSecsSinceEpoch(nearestTimeOfDay(*parseTimeOfDay(time), at(reference)))
                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              "instant");
    }

    // Shows of a conference day. "current" is the timer current (and how much is left), or none.
    void shows_data() {
        // An empty plannedStart means none, and current is an index into timers or -1. The
        // expected starts are joined by commas, one per timer, with "-" for a timer that has no
        // planned start.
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
            << three << "09:00"
            << "08:00:00" << -1 << 0 << "16 09:00:00,16 09:30:00,16 10:00:00"
            << "16 10:30:00"
            << "16 10:30:00"
            << "-";
        // The plan still ends at 10:30 while the projection is 09:10 plus 90 minutes, 10:40. With
        // no current timer there is no offset, even ten minutes after the start.
        QTest::newRow("nothing current after the start: from now")
            << three << "09:00"
            << "09:10:00" << -1 << 0 << "16 09:00:00,16 09:30:00,16 10:00:00"
            << "16 10:30:00"
            << "16 10:40:00"
            << "-";
        // The offset compares the current timer's expected end with its planned one: 09:50 + 15
        // min = 10:05 against 10:00. The last 30 minutes then lead to 10:35.
        QTest::newRow("second timer late by five minutes") << three << "09:00"
                                                           << "09:50:00" << 1 << 15 << "16 09:00:00,16 09:30:00,16 10:00:00"
                                                           << "16 10:30:00"
                                                           << "16 10:35:00"
                                                           << "En retard de 5 min";
        QTest::newRow("early by two minutes") << three << "09:00"
                                              << "09:40:00" << 1 << 18 << "16 09:00:00,16 09:30:00,16 10:00:00"
                                              << "16 10:30:00"
                                              << "16 10:28:00"
                                              << "En avance de 2 min";
        // Nothing before the first fixed start has a planned time, hence "-" for a. In the
        // projection a would end at 09:20, and b still waits for 10:00.
        QTest::newRow("without a planned start: from the first fixed start")
            << TimerList{timer("a", 20), timer("b", 30, QStringLiteral("10:00")), timer("c", 15)} << ""
            << "09:00:00" << -1 << 0 << "-,16 10:00:00,16 10:30:00"
            << "16 10:45:00"
            << "16 10:45:00"
            << "-";
        const TimerList lunchDay{timer("talk", 60), timer("lunch", 60, {}, QStringLiteral("14:00")), timer("after", 60)};
        // The talk ends at 13:10 instead of 13:00, so the lunch shrinks to 50 minutes. The offset
        // still shows the 10 minutes though the projected end does not move.
        QTest::newRow("a lunch until 14:00 absorbs a late morning")
            << lunchDay << "12:00"
            << "12:50:00" << 0 << 20 << "16 12:00:00,16 13:00:00,16 14:00:00"
            << "16 15:00:00"
            << "16 15:00:00"
            << "En retard de 10 min";
        // The talk ends now, 65 minutes after its planned 13:00. The lunch's end has passed, so it
        // counts for zero, not a negative length, and the last hour runs from 14:05 to 15:05.
        QTest::newRow("a lunch until 14:00 started after 14:00 lasts nothing")
            << lunchDay << "12:00"
            << "14:05:00" << 0 << 0 << "16 12:00:00,16 13:00:00,16 14:00:00"
            << "16 15:00:00"
            << "16 15:05:00"
            << "En retard de 1 h 05 min";
        const TimerList fixedAfternoon{timer("a", 30), timer("b", 60, QStringLiteral("14:00"))};
        // The offset is measured against a's own planned end, 13:00 + 30 min = 13:30, not against
        // b's start at 14:00: ending at 13:20 is 10 minutes early. b does not start before its
        // fixed time.
        QTest::newRow("a fixed start absorbs an early show") << fixedAfternoon << "13:00"
                                                             << "13:10:00" << 0 << 10 << "16 13:00:00,16 14:00:00"
                                                             << "16 15:00:00"
                                                             << "16 15:00:00"
                                                             << "En avance de 10 min";
        // a ends at 14:20, past b's 14:00, so b follows at once and ends at 15:20.
        QTest::newRow("a fixed start in the past passes the delay on") << fixedAfternoon << "13:00"
                                                                       << "14:10:00" << 0 << 10 << "16 13:00:00,16 14:00:00"
                                                                       << "16 15:00:00"
                                                                       << "16 15:20:00"
                                                                       << "En retard de 50 min";
        // b is planned until 01:00, yet c keeps its fixed 00:45 in the plan. The projection cannot
        // overlap them: c starts at 01:00 and ends at 01:30.
        QTest::newRow("past midnight") << TimerList{timer("a", 45), timer("b", 45), timer("c", 30, QStringLiteral("00:45"))}
                                       << "23:30"
                                       << "23:00:00" << -1 << 0 << "16 23:30:00,17 00:15:00,17 00:45:00"
                                       << "17 01:15:00"
                                       << "17 01:30:00"
                                       << "-";
        // A night show: the planned start and the fixed starts are the evening's and the night's, whichever
        // side of midnight the operator looks from.
        const TimerList night{timer("a", 30), timer("b", 30), timer("c", 30, QStringLiteral("00:45"))};
        // The full date puts "now" on the 17th, while 23:30 must still resolve to the 16th. b ends
        // at 00:50 against 00:30 planned, and c, its 00:45 gone by, follows until 01:20.
        QTest::newRow("after midnight, 20 min late on an evening start")
            << night << "23:30"
            << "2026-12-17 00:20:00" << 1 << 30 << "16 23:30:00,17 00:00:00,17 00:45:00"
            << "17 01:15:00"
            << "17 01:20:00"
            << "En retard de 20 min";
        // Here 00:30 must resolve to the coming night. A timer already running does not wait for
        // the planned start: a ends at 23:53 against 01:00, and b at 00:23.
        QTest::newRow("before midnight, 67 min early on a night start") << TimerList{timer("a", 30), timer("b", 30)} << "00:30"
                                                                        << "23:23:00" << 0 << 30 << "17 00:30:00,17 01:00:00"
                                                                        << "17 01:30:00"
                                                                        << "17 00:23:00"
                                                                        << "En avance de 1 h 07 min";
        // A planned start is enough for the schedule to be in use, even with no timers: there is
        // no planned end, and the projected end is now.
        QTest::newRow("empty rundown") << TimerList{} << "09:00"
                                       << "08:00:00" << -1 << 0 << ""
                                       << "-"
                                       << "16 08:00:00"
                                       << "-";
    }
    void shows() {
        QFETCH(TimerList, timers);
        QFETCH(QString, plannedStart);
        QFETCH(QString, now);
        QFETCH(int, current);
        QFETCH(int, remainingMin);
        // A bare "HH:mm:ss" is 8 characters; anything longer carries its own date.
        const int64_t t = now.size() > 8 ? at(now) : today(now);
        RoomState state = RoomState::initial(t).copyWith({.timers = timers, .plannedStart = parseTimeOfDay(plannedStart)});
        // The transport is anchored at t itself, so the time left at the moment of the computation
        // is exactly remainingMin.
        if (current >= 0)
            state =
                state.copyWith({.currentId = timers[current].id(), .transport = TransportState(true, t, remainingMin * kMin)});
        const Schedule s = computeSchedule(state, t);
        // Holds for every row because each has a planned start or, failing that, a timer with a
        // fixed start.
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
        // Overtime is what it is with no planned time in use too.
        const RoomState plainOver = RoomState::initial(t).copyWith({.timers = plain,
                                                                    .currentId = QStringLiteral("a"),
                                                                    .transport = TransportState(true, t - 33000, 30000),
                                                                    .countOvertime = true});
        QVERIFY(!computeSchedule(plainOver, t).inUse);
        // 30 s were left 33 s ago, so the timer is 3 s over.
        QCOMPARE(computeSchedule(plainOver, t).overtimeMs, 3000);
        // Past zero with overtime counted: how far over, and the show goes on from now.
        const RoomState over = RoomState::initial(t).copyWith({.timers = plain,
                                                               .currentId = QStringLiteral("a"),
                                                               .transport = TransportState(true, t - 31 * kMin, 30 * kMin),
                                                               .countOvertime = true,
                                                               .plannedStart = parseTimeOfDay("09:29")});
        // a started at 09:29 with 30 minutes, so it was due to end at 09:59, one minute ago.
        // Overtime and offset agree here because it started on time; b's 30 minutes count from
        // 10:00.
        const Schedule s = computeSchedule(over, t);
        QCOMPARE(s.overtimeMs, kMin);
        QCOMPARE(clock(s.projectedEnd), QStringLiteral("16 10:30:00"));
        QCOMPARE(overtimeText(s.overtimeMs), QStringLiteral("+01:00"));
        QCOMPARE(offsetText(*s.offsetMs), QStringLiteral("En retard de 1 min"));
        // A drift of 20 s reads as on time rather than as a delay of zero minutes.
        QCOMPARE(offsetText(20000), QStringLiteral("À l'heure"));
    }
};

// The class is declared in this source file, so its generated moc code is included after it, where
// the full definition is visible.
CUEVANE_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
