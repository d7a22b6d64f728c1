// Which events a change or the clock makes happen, and how a rule's texts are filled in.
#include "automations/automation_rule.h"
#include "automations/show_events.h"
#include "core/models/speaker_message.h"
#include "core/support/json.h"
#include "test_environment.h"

#include <QtTest>

using namespace cuevane;

namespace {
// The warnings are given explicitly because the threshold tests count on them: orange with 120000
// ms left, red with 60000.
const Cuevane kA(QStringLiteral("A"), 300000, {.id = QStringLiteral("a"), .warnYellowMs = 120000, .warnRedMs = 60000});
// Last in the rundown, which makes it both the target of "next" and the timer whose end finishes
// the show.
const Cuevane kB(QStringLiteral("B"), 600000, {.id = QStringLiteral("b")});

// The common starting point: two timers, "a" current, stopped with its full 300000 ms and no start
// instant.
RoomState base() {
    return RoomState::initial(0).copyWith({.timers = TimerList{kA, kB},
                                           .currentId = std::optional<QString>(QStringLiteral("a")),
                                           .transport = TransportState(false, std::nullopt, 300000)});
}
// What is left at an instant is remaining - (now - startedAt): running(0, 300000) has 120000 ms
// left at 180000. A negative remaining describes a timer already past zero.
RoomState running(int64_t startedAt, int64_t remaining, const QString& id = QStringLiteral("a")) {
    return base().copyWith({.currentId = std::optional<QString>(id), .transport = TransportState(true, startedAt, remaining)});
}
SpeakerMessagePtr message(const QString& text, MessageColor color, bool visible) {
    return std::make_shared<const SpeakerMessage>(text, color, visible, false);
}
// Events are compared by the keys that rules are saved with, in the order in which they were
// returned.
QStringList keys(const QList<ShowEvent>& events) {
    QStringList out;
    for (ShowEvent e : events) out << showEventKey(e);
    return out;
}
}  // namespace

class TstShowEvents : public QObject {
    Q_OBJECT
private slots:
    void eventsOfAChange() {
        // eventsOfChange looks at two snapshots and nothing else, so a case is simply a pair of
        // states and the keys expected in order.
        struct Case {
            const char* name;
            RoomState before, after;
            QStringList events;
        };
        const RoomState stopped = base();
        const RoomState shown = stopped.copyWith({.message = message(QStringLiteral("x"), MessageColor::red, true)});
        // "start" and "resume" both go from stopped to running. They differ in the state before: a
        // fresh one has no start instant and its full time, a paused one has an instant and 240000
        // ms left.
        const QList<Case> cases{
            {"start", stopped, running(0, 300000), {"started"}},
            {"pause", running(0, 300000), stopped, {"paused"}},
            // Run again after a pause: its own event, never a second start (a GO to the lighting desk).
            {"resume",
             running(0, 300000).copyWith({.transport = TransportState(false, 1000, 240000)}),
             running(0, 300000).copyWith({.transport = TransportState(true, 5000, 240000)}),
             {"resumed"}},
            {"next while running", running(0, 300000), running(0, 600000, QStringLiteral("b")), {"next", "started"}},
            {"next while stopped",
             stopped,
             stopped.copyWith({.currentId = std::optional<QString>(QStringLiteral("b"))}),
             {"next"}},
            {"time added", running(0, 300000), running(0, 360000), {}},
            {"message shown", stopped, shown, {"message_shown"}},
            {"message recoloured",
             shown,
             stopped.copyWith({.message = message(QStringLiteral("x"), MessageColor::green, true)}),
             {"message_shown"}},
            {"message hidden",
             shown,
             stopped.copyWith({.message = message(QStringLiteral("x"), MessageColor::red, false)}),
             {"message_hidden"}},
            {"blackout", stopped, stopped.copyWith({.blackout = true}), {"blackout_on"}},
            {"blackout off", stopped.copyWith({.blackout = true}), stopped, {"blackout_off"}},
        };
        // The case's name is the failure message, since the comparison alone would not say which
        // pair of states went wrong.
        for (const Case& c : cases) QVERIFY2(keys(eventsOfChange(c.before, c.after)) == c.events, c.name);
    }

    // Each threshold once per timer, in order, including when a change jumps over one; said again once time
    // put back lifts the timer above it; the next wake-up is the next threshold.
    void thresholdsOnce() {
        // The watch remembers what it has announced, so the calls below form one sequence and
        // cannot be reordered.
        ThresholdWatch watch;
        const RoomState s = running(0, 300000);
        QCOMPARE(keys(watch.crossed(s, 0)), QStringList{});
        // 300000 - 120000 = 180000 ms until orange. Being exactly on the threshold counts as
        // crossing it, as the next check shows.
        QCOMPARE(watch.untilNext(s, 0), std::optional<int64_t>(180000));
        QCOMPARE(keys(watch.crossed(s, 180000)), QStringList{"orange"});
        QCOMPARE(keys(watch.crossed(s, 180001)), QStringList{});
        QCOMPARE(watch.untilNext(s, 180000), std::optional<int64_t>(60000));
        // 500 ms past zero. Red was passed on the way but is not announced, since only the last
        // threshold reached still describes the timer.
        QCOMPARE(keys(watch.crossed(s, 300500)), QStringList{"finished"});  // a jump says where it lands
        QVERIFY(!watch.untilNext(s, 300500));
        // Time put back to 90 s: red again at 60 s, not orange.
        const RoomState more = running(300500, 90000);
        // 90000 ms left is under orange and above red, so nothing is due now, but red can be
        // announced again. It comes 30000 ms later.
        QCOMPARE(keys(watch.crossed(more, 300500)), QStringList{});
        QCOMPARE(keys(watch.crossed(more, 330500)), QStringList{"red"});
        // The last timer, past zero with the overtime counted: the end of the show.
        ThresholdWatch last;
        // Kept apart from the first watch, whose memory belongs to timer "a". One second on the
        // last timer brings the end, the overtime and the end of the show at the same instant.
        const RoomState b = running(0, 1000, QStringLiteral("b")).copyWith({.countOvertime = true});
        QCOMPARE(keys(last.crossed(b, 1000)), (QStringList{"finished", "overtime", "show_ended"}));
        QCOMPARE(keys(last.crossed(b, 5000)), QStringList{});
        // Stopped: no threshold, no wake-up.
        QVERIFY(!watch.untilNext(base(), 0));
    }

    void placeholdersAreEscapedForWhereTheyGo() {
        const Cuevane odd(QStringLiteral("Q&A \"live\" / 1"), 300000, {.id = QStringLiteral("a")});
        // The odd timer keeps the id "a", so it is still the current one, and kB after it supplies
        // the next title.
        const RoomState s = running(0, 4500).copyWith({.timers = TimerList{odd, kB}});
        const Placeholders p = placeholdersFor(ShowEvent::started, s, 0);
        // 4500 ms reads as 4 seconds in both forms. An unknown name such as {nope} stays in the
        // text, so a typing mistake remains visible.
        QCOMPARE(expand(QStringLiteral("{event}:{title}:{remaining_s}:{remaining}:{position}/{count}:{next_title}:{nope}"), p),
                 QStringLiteral("started:Q&A \"live\" / 1:4:00:04:1/2:B:{nope}"));
        // Escaping applies to the inserted value alone; the '/', '?' and '=' of the template keep
        // their meaning in the URL.
        QCOMPARE(expand(QStringLiteral("/x?t={title}"), p, Escape::url), QStringLiteral("/x?t=Q%26A%20%22live%22%20%2F%201"));
        // The outer braces are JSON, not a placeholder, and must come through unchanged.
        QCOMPARE(expand(QStringLiteral("{\"t\":\"{title}\"}"), p, Escape::json),
                 QStringLiteral("{\"t\":\"Q&A \\\"live\\\" / 1\"}"));
        // -61500 ms gives -61, cut towards zero, so the seconds agree with the +01:01 shown beside
        // them.
        const Placeholders late = placeholdersFor(ShowEvent::overtime, running(0, -61500).copyWith({.countOvertime = true}), 0);
        QCOMPARE(expand(QStringLiteral("{remaining} {remaining_s}"), late), QStringLiteral("+01:01 -61"));
    }

    void rulesThatCannotBeSent_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("refused");
        QTest::newRow("http") << "http://10.0.0.5:8080/cue?t={title}" << false;
        QTest::newRow("https") << "https://example.test/hook" << false;
        QTest::newRow("file") << "file:///etc/passwd" << true;
        QTest::newRow("ftp") << "ftp://10.0.0.5/x" << true;
        // A placeholder is accepted in the query, as in the first row, but not as the host: a
        // timer's title must not decide where the request goes.
        QTest::newRow("host from a placeholder") << "http://{title}/x" << true;
        QTest::newRow("no host") << "http:///x" << true;
    }
    void rulesThatCannotBeSent() {
        QFETCH(QString, url);
        QFETCH(bool, refused);
        AutomationRule r;
        // Set explicitly because the URL concerns only a rule of this target.
        r.target = AutomationRule::Target::http;
        r.url = url;
        QCOMPARE(r.problem().has_value(), refused);
    }

    // A round trip through text, not just through the JSON object. One rule keeps mostly default
    // values and the other changes several, so a field left out on writing or reading breaks the
    // equality.
    void rulesKeepTheirFieldsInTheFile() {
        AutomationSettings s;
        s.enabled = true;
        AutomationRule osc;
        osc.id = QStringLiteral("1");
        osc.arguments = QStringLiteral("{title} 1");
        AutomationRule http;
        http.id = QStringLiteral("2");
        http.event = ShowEvent::showEnded;
        http.target = AutomationRule::Target::http;
        http.url = QStringLiteral("http://10.0.0.5/fin");
        http.allowOtherHosts = true;
        s.rules = {osc, http};
        QCOMPARE(AutomationSettings::fromJson(parseJson(dumpCompact(s.toJson()))), s);
        // An unknown event name rejects the whole settings object with an exception; the rule is
        // not quietly skipped.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AutomationSettings::fromJson(
                                                         parseJson("{\"rules\":[{\"event\":\"never\",\"target\":\"osc\"}]}")));
    }
};

CUEVANE_TEST_MAIN(TstShowEvents)
#include "tst_show_events.moc"
