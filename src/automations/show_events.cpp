/*
 * Works out what happened in the show and fills the texts that tell of it. eventsOfChange()
 * compares two room states, while ThresholdWatch finds what the passing of time brings: crossed()
 * reports and remembers it, and untilNext() says how long to wait before asking again. The watch's
 * timer id and three flags are the only state kept between calls. placeholdersFor() then gives the
 * values that expand() puts into a rule's text.
 */
#include "automations/show_events.h"

#include "core/models/speaker_message.h"
#include "core/support/json.h"
#include "core/support/time_of_day.h"
#include "show/display/show_display.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace cuevane {

namespace {
// When true, the message exists and callers may dereference it.
bool messageVisible(const RoomState& s) { return s.message() && s.message()->visible(); }
}  // namespace

QList<ShowEvent> eventsOfChange(const RoomState& before, const RoomState& after) {
    QList<ShowEvent> events;
    const bool sameTimer = before.currentId() == after.currentId();
    const bool wasRunning = before.transport().running();
    const bool running = after.transport().running();
    if (wasRunning && !running && sameTimer) events << ShowEvent::paused;
    // Going from one running timer to another gives `next`, then `started`; if the new one is not
    // running, `next` alone.
    if (!sameTimer && after.currentId()) events << ShowEvent::next;
    // A timer paused then run again goes on: it was started once (its transport kept its anchor).
    const bool resumed = running && sameTimer && !wasRunning && before.transport().startedAt().has_value();
    if (resumed) events << ShowEvent::resumed;
    else if (running && (!wasRunning || !sameTimer)) events << ShowEvent::started;
    const bool shown = messageVisible(after);
    // A new text or colour on a message already showing counts as shown again.
    if (shown && (!messageVisible(before) || before.message()->text() != after.message()->text() ||
                  before.message()->color() != after.message()->color()))
        events << ShowEvent::messageShown;
    if (!shown && messageVisible(before)) events << ShowEvent::messageHidden;
    if (after.blackout() != before.blackout()) events << (after.blackout() ? ShowEvent::blackoutOn : ShowEvent::blackoutOff);
    return events;
}

// Forgets what was reported when the timer changes, or when time added lifts the remaining time
// back above a threshold: with orange at 60 s, going from 50 s to 90 s lets orange be reported
// again.
void ThresholdWatch::follow(const RoomState& state, int64_t remaining) {
    const Cuevane* current = state.currentTimer();
    const QString id = current ? current->id() : QString();
    if (id != timerId_) {
        timerId_ = id;
        orange_ = red_ = zero_ = false;
    }
    if (!current) return;
    if (remaining > current->warnYellowMs()) orange_ = false;
    if (remaining > current->warnRedMs()) red_ = false;
    if (remaining > 0) zero_ = false;
}

QList<ShowEvent> ThresholdWatch::crossed(const RoomState& state, int64_t nowMs) {
    QList<ShowEvent> events;
    const int64_t remaining = state.remainingAt(nowMs);
    // Before the running check, so that time added during a pause also rearms the thresholds.
    follow(state, remaining);
    const Cuevane* current = state.currentTimer();
    if (!current || !state.transport().running()) return events;
    // A threshold above the timer's whole length is never crossed: the timer starts past it.
    if (!orange_ && remaining <= current->warnYellowMs() && remaining > current->warnRedMs() && remaining > 0 &&
        current->warnYellowMs() < current->durationMs()) {
        orange_ = true;
        events << ShowEvent::orange;
    }
    if (!red_ && remaining <= current->warnRedMs() && remaining > 0 && current->warnRedMs() < current->durationMs()) {
        // Marks orange too: with thresholds of 60 s and 30 s, a jump from 90 s to 20 s reports red
        // alone, and going back up to 45 s does not bring a late orange.
        red_ = orange_ = true;
        events << ShowEvent::red;
    }
    if (!zero_ && remaining <= 0) {
        zero_ = red_ = orange_ = true;
        events << ShowEvent::finished;
        if (state.countOvertime()) events << ShowEvent::overtime;
        // Only the last timer in the list ends the show.
        if (state.indexOf(current->id()) == static_cast<int>(state.timers().size()) - 1) events << ShowEvent::showEnded;
    }
    return events;
}

std::optional<int64_t> ThresholdWatch::untilNext(const RoomState& state, int64_t nowMs) const {
    const Cuevane* current = state.currentTimer();
    if (!current || !state.transport().running()) return std::nullopt;
    const int64_t remaining = state.remainingAt(nowMs);
    // The flags belong to the timer crossed() last saw; for another one they are ignored.
    const bool same = current->id() == timerId_;
    std::optional<int64_t> wait;
    // Keeps the shortest wait: with 75 s left and thresholds at 60 s, 30 s and 0, the waits are
    // 15, 45 and 75 s, and 15 s wins. Thresholds already reached are left out, so a timer past
    // zero gives none.
    auto consider = [&](bool done, int64_t threshold) {
        if ((same && done) || remaining <= threshold) return;
        const int64_t w = remaining - threshold;
        if (!wait || w < *wait) wait = w;
    };
    consider(orange_, current->warnYellowMs());
    consider(red_, current->warnRedMs());
    consider(zero_, 0);
    return wait;
}

Placeholders placeholdersFor(ShowEvent event, const RoomState& state, int64_t nowMs) {
    Placeholders p;
    const Cuevane* current = state.currentTimer();
    const int64_t remaining = current ? state.remainingAt(nowMs) : 0;
    // Without a current timer the index is -1, which makes the position 0 and leaves no next
    // title.
    const int index = current ? state.indexOf(current->id()) : -1;
    const Cuevane* next =
        index >= 0 && index + 1 < static_cast<int>(state.timers().size()) ? &state.timers()[qsizetype(index) + 1] : nullptr;
    // Each key is inserted even when its value is empty, because expand() leaves an unknown
    // placeholder in the text as typed.
    p.insert(QStringLiteral("event"), showEventKey(event));
    p.insert(QStringLiteral("title"), current ? current->title() : QString());
    p.insert(QStringLiteral("speaker"), current ? current->speaker() : QString());
    // 65 s past zero is "+" and the countdown of 65 s here, but -65 in remaining_s.
    p.insert(QStringLiteral("remaining"),
             remaining < 0 ? QLatin1Char('+') + formatCountdown(-remaining) : formatCountdown(remaining));
    // Whole seconds shown: 4.5 s left is 4, 0.5 s past zero is 0.
    p.insert(QStringLiteral("remaining_s"), QString::number(remaining / 1000));
    p.insert(QStringLiteral("position"), QString::number(index + 1));
    p.insert(QStringLiteral("count"), QString::number(state.timers().size()));
    p.insert(QStringLiteral("next_title"), next ? next->title() : QString());
    const bool shown = messageVisible(state);
    p.insert(QStringLiteral("message"), shown ? state.message()->text() : QString());
    p.insert(QStringLiteral("color"), shown ? messageColorName(state.message()->color()) : QString());
    p.insert(QStringLiteral("blackout"), state.blackout() ? QStringLiteral("true") : QStringLiteral("false"));
    p.insert(QStringLiteral("time"), localClockText(nowMs));
    return p;
}

bool isTextPlaceholder(const QString& name) {
    static const QStringList numbers{QStringLiteral("remaining_s"), QStringLiteral("position"), QStringLiteral("count")};
    // Has to match the values placeholdersFor() writes as plain numbers; an unknown name counts as
    // text.
    return !numbers.contains(name);
}

// Values are escaped, the text around them is not. An inserted value is not searched again, so a
// title that holds "{time}" stays as it is.
QString expand(const QString& text, const Placeholders& values, Escape escape) {
    static const QRegularExpression placeholder(QStringLiteral("\\{([a-z_]+)\\}"));
    QString out;
    qsizetype from = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const auto value = values.constFind(m.captured(1));
        if (value == values.cend()) {
            out += m.captured(0);
            continue;
        }
        switch (escape) {
            case Escape::none: out += *value; break;
            case Escape::url: out += QString::fromLatin1(QUrl::toPercentEncoding(*value)); break;
            case Escape::json: {
                // The outer quotes are cut off since the rule's body supplies its own: a title of
                // say "go" becomes say \"go\".
                const std::string quoted = dumpCompact(Json(value->toStdString()));
                out += QString::fromStdString(quoted.substr(1, quoted.size() - 2));
                break;
            }
        }
    }
    out += QStringView(text).mid(from);
    return out;
}

}  // namespace cuevane
