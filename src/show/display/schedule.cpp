/*
 * Walks the timers twice, first chaining planned starts and ends from the show's planned start,
 * then chaining projected ones from the current timer and the clock. The lateness is the gap
 * between both walks at the current timer's end. The text functions below turn such results into
 * words.
 */
#include "show/display/schedule.h"

#include "core/support/saturating.h"
#include "core/support/time_of_day.h"
#include "show/display/show_display.h"

#include <algorithm>

namespace cuevane {

Schedule computeSchedule(const RoomState& state, int64_t now) {
    Schedule s;
    const TimerList& timers = state.timers();
    s.inUse = state.plannedStart().has_value();
    for (const Cuevane& t : timers)
        if (t.fixedStart() || t.endAt()) s.inUse = true;
    const int current = state.currentId() ? state.indexOf(*state.currentId()) : -1;
    const int64_t remaining = current >= 0 ? state.remainingAt(now) : 0;
    if (remaining < 0) s.overtimeMs = satSub(0, remaining);  // only when overtime is counted
    // Overtime is already filled in, but plannedStarts stays empty: check inUse before indexing
    // it.
    if (!s.inUse) return s;

    // The plan.
    s.plannedStarts.resize(size_t(timers.size()));
    std::vector<std::optional<int64_t>> plannedEnds(size_t(timers.size()));
    std::optional<int64_t> cursor;
    if (state.plannedStart()) cursor = nearestTimeOfDay(*state.plannedStart(), now);
    for (qsizetype i = 0; i < timers.size(); ++i) {
        const Cuevane& t = timers[i];
        std::optional<int64_t> start = cursor;
        // With no earlier end to compare with, the fixed start is placed nearest to now, and the
        // chain picks up from there.
        if (t.fixedStart()) start = nearestTimeOfDay(*t.fixedStart(), cursor.value_or(now));
        s.plannedStarts[size_t(i)] = start;
        if (!start) {
            cursor.reset();
            continue;
        }
        // The end never precedes the start: a timer starting at 20:00 with an end time of 19:50
        // gets zero length and ends at 20:00.
        const int64_t end = t.endAt() ? std::max(*start, nearestTimeOfDay(*t.endAt(), *start))
                                      : satAdd(*start, std::max<int64_t>(0, t.durationMs()));
        plannedEnds[size_t(i)] = end;
        cursor = end;
    }
    // Stays empty when no timer got a planned start, as when only an end time puts the schedule in
    // use.
    if (!timers.isEmpty()) s.plannedEnd = plannedEnds.back();

    // The projection from now.
    int64_t projected = now;
    if (current >= 0) {
        // Waiting for its fixed start: it begins then, not now.
        const int64_t begins = state.startsAt() && !state.transport().running() ? std::max(now, *state.startsAt()) : now;
        projected = satAdd(begins, std::max<int64_t>(0, remaining));
        // If the planned end is 20:10 and at 20:08 five minutes remain, the projection is 20:13
        // and the offset +180000 ms, late.
        if (plannedEnds[size_t(current)]) s.offsetMs = satSub(projected, *plannedEnds[size_t(current)]);
    }
    // Without a current timer, current is -1 and the walk covers the whole list from index 0.
    for (qsizetype i = current + 1; i < timers.size(); ++i) {
        const Cuevane& t = timers[i];
        int64_t start = projected;
        if (t.fixedStart()) start = std::max(start, nearestTimeOfDay(*t.fixedStart(), start));
        else if (current < 0 && i == 0 && s.plannedStarts[0]) start = std::max(start, *s.plannedStarts[0]);
        projected = t.endAt() ? std::max(start, nearestTimeOfDay(*t.endAt(), start))
                              : satAdd(start, std::max<int64_t>(0, t.durationMs()));
    }
    s.projectedEnd = projected;
    return s;
}

namespace {
// Expects a non-negative amount. Seconds are dropped once there are hours: 3725000 ms gives "1 h
// 02 min".
QString amount(int64_t ms) {
    const int64_t seconds = ms / 1000;
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
    if (h > 0) return QStringLiteral("%1 h %2 min").arg(h).arg(m, 2, 10, QLatin1Char('0'));
    if (m > 0 && sec > 0) return QStringLiteral("%1 min %2 s").arg(m).arg(sec);
    if (m > 0) return QStringLiteral("%1 min").arg(m);
    return QStringLiteral("%1 s").arg(sec);
}
}  // namespace

QString offsetText(int64_t offsetMs) {
    // Both bounds are exclusive: 29999 ms is still on time, 30000 ms reads "En retard de 30 s".
    if (offsetMs > -30000 && offsetMs < 30000) return QStringLiteral("À l'heure");
    return offsetMs > 0 ? "En retard de " + amount(offsetMs) : "En avance de " + amount(-offsetMs);
}

QString overtimeText(int64_t overtimeMs) { return "+" + formatCountdown(overtimeMs); }

}  // namespace cuevane
