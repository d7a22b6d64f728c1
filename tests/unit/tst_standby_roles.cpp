// Who writes the show, as a table of orderings: what each post hears, when, and what it must do.
#include "mqtt/standby_roles.h"

#include <QTest>
#include <limits>

using namespace cuevane;
using Step = StandbyRoles::Step;
using Role = StandbyRoles::Role;

namespace {

// A name absent from this table gives Step::none, the same value as a line without an arrow, so a
// new Step needs an entry here before a script can expect it.
Step stepNamed(const QString& name) {
    static const QHash<QString, Step> steps{
        {"none", Step::none},           {"publish", Step::publish},   {"nameTaken", Step::nameTaken},
        {"stepDown", Step::stepDown},   {"takeOver", Step::takeOver}, {"follow", Step::follow},
        {"republish", Step::republish}, {"refused", Step::refused},   {"checkPath", Step::checkPath},
        {"silent", Step::silent},       {"cutOff", Step::cutOff},     {"sayOnline", Step::sayOnline}};
    return steps.value(name, Step::none);
}

// One line of a script: "<ms> <event> [arguments] [-> <step>]". Events: connected, disconnected, probed,
// state <writer> <term>, retained <writer> <term>, online <true|false>, kept-offline (a will found retained), heartbeat,
// tick, takeover.
// Names in the script have no blank: "A" stands for "Régie A".
void play(StandbyRoles& roles, const QString& line) {
    // The blanks around the arrow belong to the separator. halves[1] exists only when the line
    // names an expected step.
    const QStringList halves = line.split(QStringLiteral(" -> "));
    // Doubled blanks are dropped, so the time is words[0], the event words[1] and its arguments
    // follow. Each line needs at least the first two.
    const QStringList words = halves[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int64_t at = words[0].toLongLong();
    const QString& event = words[1];
    // orderings() builds the post's own name with the same prefix. That is how "A" in a script can
    // be the post itself, and why names sort as their letters do.
    const auto station = [](const QString& letter) { return QStringLiteral("Régie ") + letter; };
    Step step = Step::none;
    // connected, disconnected and takeover receive no time: on those lines the milliseconds only
    // place the event for the reader. The first two also give no step, so the line is checked
    // against none.
    if (event == "connected") roles.connected();
    else if (event == "disconnected") roles.disconnected();
    else if (event == "probed") step = roles.probed(at);
    else if (event == "state") step = roles.heardState(station(words[2]), words[3].toULongLong(), false, at);
    else if (event == "retained") step = roles.heardState(station(words[2]), words[3].toULongLong(), true, at);
    else if (event == "online") step = roles.heardOnline(words[2] == "true", at);
    else if (event == "kept-offline") step = roles.heardOnline(false, at, true);
    else if (event == "heartbeat") step = roles.heardHeartbeat(at);
    else if (event == "tick") {
        // As the link does: woken at the deadline, not before.
        const auto deadline = roles.nextDeadline();
        // A tick before the deadline never reaches roles.tick(). "1499 tick" therefore checks that
        // nextDeadline() lies later than 1499, and "1500 tick -> takeOver" that it has been
        // reached by 1500.
        step = deadline && *deadline <= at ? roles.tick(at) : Step::none;
    } else if (event == "takeover") step = roles.takeOver();
    else QFAIL(qPrintable("unknown event: " + line));
    // A line without an arrow is a check too: it demands that the event caused no step.
    const Step expected = halves.size() > 1 ? stepNamed(halves[1].trimmed()) : Step::none;
    QVERIFY2(step == expected, qPrintable(QStringLiteral("%1: got step %2").arg(line).arg(int(step))));
}

}  // namespace

// Each row replays its script on a fresh StandbyRoles. Time exists only as the numbers passed in,
// so a row covering 90 seconds runs at once and always in the same order.
class TestStandbyRoles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before orderings(), then runs orderings() once for each row. All scripts
    // start from term 1, and endTerm is the post's own term: a follower that hears term 2 still
    // ends with 1, and only a takeover raises it.
    void orderings_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("standby");
        QTest::addColumn<int>("autoDelayMs");  // 0: no automatic takeover
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("endsWriting");
        QTest::addColumn<int>("endTerm");

        // The standby.
        QTest::newRow("writer dies: its will, then the delay")
            << "B" << true << 500 << QStringList{"0 connected", "0 state A 1 -> follow", "0 online true", "1000 online false",
                                                 "1499 tick",   "1500 tick -> takeOver"}
            << true << 2;
        // Back from a cut of the broker's own machine, the writer's will is found kept: the writer may be on its
        // way back, and gets its time to reconnect.
        QTest::newRow("a will found kept at reconnection: the writer comes back in time")
            << "B" << true << 500 << QStringList{"0 connected", "0 retained A 1 -> follow", "0 kept-offline",
                                                 "500 tick",    "6000 online true",         "40000 tick"}
            << false << 1;
        // The 500 ms delay does not decide here. With the kept will found at 0, nothing happens at
        // 34999 and the takeover comes at 35000, with term 1 + 1 = 2.
        QTest::newRow("a will found kept at reconnection: the writer never comes back")
            << "B" << true << 500
            << QStringList{"0 connected", "0 retained A 1 -> follow", "0 kept-offline", "34999 tick", "35000 tick -> takeOver"}
            << true << 2;
        // A delay of 0 turns the automatic takeover off in orderings(), so even 89 seconds after
        // the will there is no step.
        QTest::newRow("writer dies, no automatic takeover: the standby waits for the operator")
            << "B" << true << 0 << QStringList{"0 connected", "0 state A 1 -> follow", "1000 online false", "90000 tick"} << false
            << 1;
        // The operator needs no sign that the writer is gone: takeOver() acts at once, and the
        // term heard, 3, gives 4.
        QTest::newRow("the operator takes over")
            << "B" << true << 0 << QStringList{"0 connected", "0 state A 3 -> follow", "10 takeover -> takeOver"} << true << 4;
        // With the last heartbeat at 0, a connected standby would check its path at 3000. The
        // disconnection at 100 is what keeps the ticks at 3100 and 60000 quiet.
        QTest::newRow("broker dies: nobody changes role")
            << "B" << true << 500 << QStringList{"0 connected", "0 state A 1 -> follow", "0 online true",
                                                 "0 heartbeat", "100 disconnected",      "3100 tick",
                                                 "60000 tick"}
            << false << 1;
        // Silence alone proves nothing: the standby takes over only once its own path to the broker works.
        QTest::newRow("writer cut off: the standby's probe comes back, it takes over")
            << "B" << true << 500 << QStringList{"0 connected",
                                                 "0 state A 1 -> follow",
                                                 "0 online true",
                                                 "0 heartbeat",
                                                 "1000 heartbeat",
                                                 "3999 tick",
                                                 "4000 tick -> checkPath",
                                                 "4010 probed -> silent",
                                                 "4509 tick",
                                                 "4510 tick -> takeOver"}
            << true << 2;
        // The heartbeat at 0 makes the silence long enough at 3000. The probe then has 1000 ms, so
        // the check fails at 4000, and the next one starts 3000 ms later, at 7000. Failed checks
        // repeat without ever adding up to a takeover.
        QTest::newRow("standby cut off: its probe unanswered, it never takes over")
            << "B" << true << 500 << QStringList{"0 connected",
                                                 "0 state A 1 -> follow",
                                                 "0 online true",
                                                 "0 heartbeat",
                                                 "3000 tick -> checkPath",
                                                 "4000 tick -> cutOff",
                                                 "7000 tick -> checkPath",
                                                 "8000 tick -> cutOff",
                                                 "8100 disconnected",
                                                 "60000 tick"}
            << false << 1;
        // Were the answer at 4100 accepted, the takeover would fall due at 4100 + 500 = 4600. The
        // tick at 30000 must ask for a new check instead.
        QTest::newRow("a probe answered after its bound proves nothing")
            << "B" << true << 500 << QStringList{"0 connected",
                                                 "0 state A 1 -> follow",
                                                 "0 heartbeat",
                                                 "3000 tick -> checkPath",
                                                 "4000 tick -> cutOff",
                                                 "4100 probed",
                                                 "30000 tick -> checkPath"}
            << false << 1;
        // The heartbeat at 3100 ends the check, so the answer at 3200 gives no silent and 4000
        // gives no cutOff. The silence is counted again from 3100, which puts the next check at
        // 6100, after the last tick.
        QTest::newRow("the writer heard during the check: nothing is concluded")
            << "B" << true << 500
            << QStringList{"0 connected",    "0 state A 1 -> follow", "0 heartbeat", "3000 tick -> checkPath",
                           "3100 heartbeat", "3200 probed",           "4000 tick",   "6000 tick"}
            << false << 1;
        // Losing the connection at 3500 drops the check begun at 3000. After the reconnection the
        // same writer and term give follow once more, and the heartbeat at 61000 moves the next
        // check to 64000, past the last tick.
        QTest::newRow("the broker's machine cut off: nobody changes role")
            << "B" << true << 500 << QStringList{"0 connected",       "0 state A 1 -> follow",  "0 online true",
                                                 "0 heartbeat",       "3000 tick -> checkPath", "3500 disconnected",
                                                 "60000 tick",        "60000 connected",        "60000 retained A 1 -> follow",
                                                 "60000 online true", "61000 heartbeat",        "63000 tick"}
            << false << 1;
        // The will at 0 makes the takeover due at 2000, and the heartbeat at 1000 cancels it. The
        // one at 5000 keeps the silence too short for a check at 6000.
        QTest::newRow("writer speaks again before the delay")
            << "B" << true << 2000 << QStringList{"0 connected", "0 state A 1 -> follow", "0 online false", "1000 heartbeat",
                                                  "2000 tick",   "5000 heartbeat",        "6000 tick"}
            << false << 1;
        // The post itself starts at 1, but the takeover counts from the 7 it heard, so it writes
        // with 8.
        QTest::newRow("a takeover's term follows the highest term heard")
            << "B" << true << 0 << QStringList{"0 connected", "0 state A 7 -> follow", "5 takeover -> takeOver"} << true << 8;

        // The writer.
        QTest::newRow("writer alone publishes")
            << "A" << false << 0 << QStringList{"0 connected", "0 probed -> publish"} << true << 1;
        // A kept state under the post's own name is no rival, even with a higher term: it
        // publishes, and its own term stays 1.
        QTest::newRow("writer finds its own retained state")
            << "A" << false << 0 << QStringList{"0 connected", "0 retained A 5", "0 probed -> publish"} << true << 1;
        // The retained state gives no step by itself. The writer waits for its probe to come back
        // before choosing between publish and stepDown.
        QTest::newRow("writer comes back after a takeover: it follows")
            << "A" << false << 0 << QStringList{"0 connected", "0 retained B 2", "0 probed -> stepDown"} << false << 1;
        QTest::newRow("back from a cut, its own session still said online: it publishes")
            << "A" << false << 0 << QStringList{"0 connected", "0 retained A 1", "0 online true", "0 probed -> publish"} << true
            << 1;
        // Back from a cut before the broker gave up on its old connection: that connection's will comes late.
        QTest::newRow("the will of its earlier connection while it publishes: it says online again")
            << "A" << false << 0 << QStringList{"0 connected", "0 probed -> publish", "10 online false -> sayOnline"} << true
            << 1;
        // The will at 10 makes the takeover due at 510. The online at 12 cancels it, so the ticks
        // at 600 and 700 stay quiet.
        QTest::newRow("a standby hears that late will, then online again: nothing changes")
            << "B" << true << 500
            << QStringList{"0 connected", "0 state A 1 -> follow", "10 online false", "12 online true", "600 tick", "700 tick"}
            << false << 1;
        // What differs from the row about its own earlier session is the missing retained state
        // from A: online alone means another post holds the name. The role remains writer although
        // nothing is published.
        QTest::newRow("another post online under the name")
            << "A" << false << 0 << QStringList{"0 connected", "0 online true", "0 probed -> nameTaken"} << true << 1;
        QTest::newRow("a higher term while publishing")
            << "A" << false << 0 << QStringList{"0 connected", "0 probed -> publish", "10 state B 2 -> stepDown"} << false << 1;
        // This row and the next are the two sides of one meeting at term 1: B yields to A while A
        // writes over B, so exactly one of them goes on writing.
        QTest::newRow("equal terms: the name that sorts first writes")
            << "B" << false << 0 << QStringList{"0 connected", "0 probed -> publish", "10 state A 1 -> stepDown"} << false << 1;
        QTest::newRow("equal terms: a name that sorts after is written over")
            << "A" << false << 0 << QStringList{"0 connected", "0 probed -> publish", "10 state B 1 -> republish"} << true << 1;
        // The old writer's states queued during its cut arrive after the takeover.
        QTest::newRow("a lower term while publishing is written over")
            << "B" << false << 0 << QStringList{"0 connected", "0 probed -> publish", "10 state A 0 -> republish"} << true << 1;
        // Once B is heard at 2, A at 1 is ignored, live or retained. B repeated at 2 still gives
        // follow.
        QTest::newRow("a follower never goes back to a lower term")
            << "C" << true << 0 << QStringList{"0 connected",  "0 state A 1 -> follow", "10 state B 2 -> follow",
                                               "20 state A 1", "30 retained A 1",       "40 state B 2 -> follow"}
            << false << 1;
        // The refused 5000 leaves no trace in the highest term heard: the takeover gives 3 + 1 =
        // 4, not 5001.
        QTest::newRow("a term that jumps absurdly is refused")
            << "B" << true << 0
            << QStringList{"0 connected", "0 state A 3 -> follow", "10 state X 5000 -> refused", "20 takeover -> takeOver"}
            << true << 4;
        // Online is heard here as well, but B's higher term comes first and the result is
        // stepDown, not nameTaken. The late state under its own name then changes nothing.
        QTest::newRow("the old writer back finds a higher term, and does not write")
            << "A" << false << 0 << QStringList{"0 connected",          "0 retained B 2",         "0 online true",
                                                "0 probed -> stepDown", "10 state B 2 -> follow", "20 state A 1"}
            << false << 1;
    }
    void orderings() {
        QFETCH(QString, station);
        QFETCH(bool, standby);
        QFETCH(int, autoDelayMs);
        QFETCH(QStringList, script);
        QFETCH(bool, endsWriting);
        QFETCH(int, endTerm);
        StandbyRoles roles(QStringLiteral("Régie ") + station, standby ? Role::follower : Role::writer, 1);
        roles.setAutoTakeover(autoDelayMs > 0, autoDelayMs);
        for (const QString& line : script) {
            play(roles, line);
            // A failed check inside play() returns from play() only. Without this test the rest of
            // the script would run on and bury the first failure under others.
            if (QTest::currentTestFailed()) return;
        }
        QCOMPARE(roles.role() == Role::writer, endsWriting);
        QCOMPARE(roles.term(), uint64_t(endTerm));
    }

    // The writer that stepped down follows the post that wrote over it, by name.
    void stepDownNamesTheNewWriter() {
        // Term 2 is heard before the probe returns, so it is probed() that must both step down and
        // leave B as the writer to follow.
        StandbyRoles roles(QStringLiteral("Régie A"), Role::writer, 1);
        roles.connected();
        roles.heardState(QStringLiteral("Régie B"), 2, true, 0);
        QCOMPARE(roles.probed(0), Step::stepDown);
        QCOMPARE(roles.writer(), QStringLiteral("Régie B"));
        QCOMPARE(roles.role(), Role::follower);
    }

    // The largest term stays the largest: a takeover never wraps it to 0.
    void termsSaturate() {
        // Hearing top from a start of top - 1 is a step of one, so it is followed, not refused as
        // a jump. Adding 1 to top in unsigned arithmetic would give 0, a term lower than all
        // others.
        const uint64_t top = std::numeric_limits<uint64_t>::max();
        StandbyRoles roles(QStringLiteral("Régie B"), Role::follower, top - 1);
        roles.connected();
        QCOMPARE(roles.heardState(QStringLiteral("Régie A"), top, false, 0), Step::follow);
        QCOMPARE(roles.takeOver(), Step::takeOver);
        QCOMPARE(roles.term(), top);
    }
};

// No window is needed, so a core application is enough. The .moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestStandbyRoles)
#include "tst_standby_roles.moc"
