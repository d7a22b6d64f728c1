// The timecode chase on tables of reading sequences: cues crossed going forward start their timer as far in
// as the reading is past the cue; locates, other senders, other rates, garbage and the feature off start
// nothing; a countdown to a timecode follows the readings, holds when they stop and gives way to the
// operator.
#include "core/support/json.h"
#include "core/support/log.h"
#include "room_fixture.h"
#include "timecode/timecode_chase.h"
#include "timecode/timecode_ingestor.h"

#include <QSignalSpy>

using namespace cuevane;
using namespace cuevane::test;

namespace {

struct Reading {
    const char* tc;
    FrameRate rate = FrameRate::fps25;
    const char* sender = "10.0.0.5";
    TimeCodeType type = TimeCodeType::artnet;
};

Cuevane cued(const char* title, int64_t ms, const char* cue, const char* end = nullptr) {
    Cuevane::Options o;
    o.timecodeCue = parseTimecodeLabel(QString::fromLatin1(cue));
    if (end) o.timecodeEnd = parseTimecodeLabel(QString::fromLatin1(end));
    return Cuevane(QString::fromLatin1(title), ms, o);
}

struct ChaseFixture {
    ChaseFixture() : ingestor(*room.platform.clock), chase(ingestor, *room.notifier, nullptr) {
        room.notifier->replaceAllTimers({cued("A", 600000, "01:00:00:00"), cued("B", 300000, "01:00:30:00"),
                                         cued("C", 60000, "01:10:00:00", "01:12:00:00"), Cuevane("D", 60000),
                                         cued("E", 300000, "00:00:00:10")});
        chase.setEnabled(true);
    }
    // Each reading arrives 40 ms after the one before, by the fake clock.
    void feed(const Reading& r) {
        room.clock().advanceMs(40);
        const QString sender = QString::fromLatin1(r.sender);
        chase.onReading(TimeCodeSignal(r.type, QString::fromLatin1(r.tc), r.rate, false, "UDP 6454 (" + sender + ")",
                                       room.clock().nowUs(), r.type == TimeCodeType::rtpMidi ? sender : QString()));
    }
    QString current() const {
        const Cuevane* t = room.state().currentTimer();
        return t ? t->title() : QString();
    }
    RoomFixture room;
    TimeCodeIngestor ingestor;
    TimecodeChase chase;
};

}  // namespace

class TestTimecodeChase : public QObject {
    Q_OBJECT
private slots:
    void sequences_data() {
        QTest::addColumn<QList<Reading>>("readings");
        QTest::addColumn<QString>("started");  // the timer running at the end, "" for none
        QTest::addColumn<qint64>("remaining");  // its remaining time at the last reading
        using R = Reading;
        QTest::newRow("forward across a cue") << QList<R>{{"00:59:59:20"}, {"01:00:00:05"}} << "A" << 599800LL;
        QTest::newRow("reading exactly on the cue") << QList<R>{{"00:59:59:24"}, {"01:00:00:00"}} << "A" << 600000LL;
        QTest::newRow("the last of two cues passed") << QList<R>{{"01:00:29:20"}, {"01:00:30:02"}} << "B" << 299920LL;
        QTest::newRow("locate back") << QList<R>{{"01:00:10:00"}, {"00:59:00:00"}, {"00:59:00:01"}} << "" << 0LL;
        QTest::newRow("locate forward past several cues") << QList<R>{{"00:59:59:00"}, {"01:05:00:00"}} << "" << 0LL;
        QTest::newRow("one reading only") << QList<R>{{"01:00:00:05"}} << "" << 0LL;
        QTest::newRow("wrap at 24 h") << QList<R>{{"23:59:59:20"}, {"00:00:00:12"}} << "E" << 299920LL;
        QTest::newRow("a second sender is not followed") << QList<R>{{"00:59:00:00"},
                                                                     {"00:59:59:20", FrameRate::fps25, "10.0.0.9"},
                                                                     {"01:00:00:05", FrameRate::fps25, "10.0.0.9"}}
                                                         << "" << 0LL;
        QTest::newRow("another rate is not followed")
            << QList<R>{{"00:59:59:20"}, {"01:00:00:05", FrameRate::fps30}} << "" << 0LL;
        QTest::newRow("another protocol is not followed")
            << QList<R>{{"00:59:59:20", FrameRate::fps25, "10.0.0.5:5004", TimeCodeType::rtpMidi},
                        {"01:00:00:05", FrameRate::fps25, "10.0.0.5:5004", TimeCodeType::rtpMidi}}
            << "" << 0LL;
        QTest::newRow("garbage between readings")
            << QList<R>{{"00:59:59:20"}, {"99:99"}, {"00:59:59:27"}, {"01:00:00:05"}} << "A" << 599800LL;
        QTest::newRow("29.97 drop frame") << QList<R>{{"00:59:59:28", FrameRate::fps2997}, {"01:00:00:03", FrameRate::fps2997}}
                                          << "A" << 599900LL;
    }
    void sequences() {
        QFETCH(QList<Reading>, readings);
        QFETCH(QString, started);
        QFETCH(qint64, remaining);
        ChaseFixture f;
        for (const Reading& r : readings) f.feed(r);
        const TransportState& t = f.room.state().transport();
        if (started.isEmpty()) {
            QVERIFY(!t.running());
            return;
        }
        QCOMPARE(f.current(), started);
        QVERIFY(t.running());
        // Anchored at the reading's arrival: frame-accurate whatever the delivery's delay.
        QCOMPARE(t.startedAt(), std::optional<int64_t>(f.room.clock().nowMs()));
        QCOMPARE(t.remainingMs(), remaining);
    }

    void offByDefaultAndWhenTurnedOff() {
        ChaseFixture f;
        f.chase.setEnabled(false);
        QSignalSpy commits(f.room.notifier.get(), &RoomStateNotifier::committed);
        for (const char* tc : {"00:59:59:20", "01:00:00:05"}) f.feed({tc});
        QCOMPARE(commits.count(), 0);
        QVERIFY(f.chase.statusText().isEmpty());
        // A fresh chase with no preference stored is off.
        TimecodeChase fresh(f.ingestor, *f.room.notifier, nullptr);
        QVERIFY(!fresh.enabled());
    }

    // A countdown to a timecode follows the playback: it starts with it, leaves the viewers alone while they
    // agree, jumps with a locate, holds when the readings stop, says when the signal is lost.
    void countdownToATimecode() {
        ChaseFixture f;
        f.room.notifier->selectTimer(f.room.state().timers()[2].id());  // C: ends at 01:12:00:00
        QSignalSpy commits(f.room.notifier.get(), &RoomStateNotifier::committed);
        f.feed({"01:10:00:00"});
        QVERIFY(f.room.state().transport().running());
        QCOMPARE(f.room.state().transport().remainingMs(), 120000);
        QCOMPARE(f.chase.followedTimer(), std::optional<QString>(f.room.state().timers()[2].id()));
        const int afterStart = commits.count();
        for (const char* tc : {"01:10:00:01", "01:10:00:02", "01:10:00:03", "01:10:00:04"}) f.feed({tc});
        QCOMPARE(commits.count(), afterStart);  // playing along: nothing committed
        f.feed({"01:11:00:00"});  // a locate
        QCOMPARE(f.room.state().transport().remainingAt(f.room.clock().nowMs()), 60000);
        QCOMPARE(f.chase.statusText(), QStringLiteral("Suivi du timecode · Art-Net · 01:11:00"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.room.state().transport().running(), 1000);  // the readings stopped
        QCOMPARE(f.room.state().transport().remainingMs(), 60000);
        QVERIFY(!f.chase.signalLost());
        QTRY_VERIFY_WITH_TIMEOUT(f.chase.signalLost(), 2000);
        QCOMPARE(f.chase.statusText(), QStringLiteral("Timecode perdu"));
        f.feed({"01:11:00:00"});  // the playback resumes
        QVERIFY(f.room.state().transport().running());
        QVERIFY(!f.chase.signalLost());
    }

    void theOperatorWins() {
        ChaseFixture f;
        f.room.notifier->selectTimer(f.room.state().timers()[2].id());
        f.feed({"01:10:00:00"});
        QVERIFY(f.room.state().transport().running());
        f.room.notifier->pause();
        const int64_t held = f.room.state().transport().remainingMs();
        for (const char* tc : {"01:10:00:01", "01:11:00:00"}) f.feed({tc});
        QVERIFY(!f.room.state().transport().running());
        QCOMPARE(f.room.state().transport().remainingMs(), held);
        QVERIFY(!f.chase.followedTimer());
        // A cue crossed later still starts its own timer.
        for (const char* tc : {"00:59:59:24", "01:00:00:00"}) f.feed({tc});
        QCOMPARE(f.current(), QStringLiteral("A"));
        QVERIFY(f.room.state().transport().running());
    }

    // A sender that jumps to and fro across a cue, or along a countdown to a timecode, 1 000 times a second:
    // one start by the cue a second, one correction of the countdown every 100 ms, a bounded log.
    void aJumpingSenderIsBounded() {
        ChaseFixture f;
        QSignalSpy commits(f.room.notifier.get(), &RoomStateNotifier::committed);
        LogCapture logs;
        auto feedEveryMs = [&](const char* a, const char* b, int count) {
            for (int i = 0; i < count; ++i) {
                f.room.clock().advanceMs(1);
                f.chase.onReading(TimeCodeSignal(TimeCodeType::artnet, i % 2 ? b : a, FrameRate::fps25, false,
                                                 "UDP 6454 (10.0.0.5)", f.room.clock().nowUs()));
            }
        };
        feedEveryMs("00:59:59:24", "01:00:00:00", 2000);  // two seconds
        QCOMPARE(commits.count(), 2);
        QCOMPARE(logs.countStartingWith(QStringLiteral("Suivi du timecode: départ de « A »")), 2);
        f.room.notifier->selectTimer(f.room.state().timers()[2].id());  // C follows the readings
        commits.clear();
        feedEveryMs("01:10:00:00", "01:11:00:00", 1000);  // one second
        QVERIFY2(commits.count() <= 11, qPrintable(QString::number(commits.count())));
    }

    void cuesAreKeptInTheRundownFile() {
        const Cuevane c = cued("C", 60000, "01:10:00:00", "01:12:00:00");
        const Json j = c.toJson();
        QCOMPARE(QString::fromStdString(j["timecode_cue"].get<std::string>()), QStringLiteral("01:10:00:00"));
        QCOMPARE(QString::fromStdString(j["timecode_end"].get<std::string>()), QStringLiteral("01:12:00:00"));
        QCOMPARE(Cuevane::fromJson(j).timecodeEnd(), c.timecodeEnd());
        QVERIFY(!Cuevane("D", 60000).toJson().contains("timecode_cue"));
        Json bad = j;
        bad["timecode_cue"] = "25:00:00:00";
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Cuevane::fromJson(bad));
    }
};

CUEVANE_TEST_MAIN(TestTimecodeChase)
#include "tst_timecode_chase.moc"
