#include "services/display/schedule.h"

#include "services/display/show_display.h"
#include "support/saturating.h"

#include <algorithm>

namespace cuevane {

namespace {
constexpr int64_t kDayMs = 24LL * 3600 * 1000;

// A time of day as the instant nearest to `reference` (within 12 h of it): a show that runs past
// midnight puts "00:30" on the next day.
int64_t near(TimeOfDay t, int64_t reference) {
    const int64_t at = timeOfDayOn(t, reference);
    if (at < reference - kDayMs / 2) return nextTimeOfDay(t, reference - kDayMs / 2);
    if (at > reference + kDayMs / 2) return timeOfDayOn(t, reference - kDayMs);
    return at;
}
}  // namespace

Schedule computeSchedule(const RoomState& state, int64_t now) {
    Schedule s;
    const TimerList& timers = state.timers();
    s.inUse = state.plannedStart().has_value();
    for (const Cuevane& t : timers)
        if (t.fixedStart() || t.endAt()) s.inUse = true;
    if (!s.inUse) return s;

    // The plan.
    s.plannedStarts.resize(size_t(timers.size()));
    std::vector<std::optional<int64_t>> plannedEnds(size_t(timers.size()));
    std::optional<int64_t> cursor;
    if (state.plannedStart()) cursor = timeOfDayOn(*state.plannedStart(), now);
    for (qsizetype i = 0; i < timers.size(); ++i) {
        const Cuevane& t = timers[i];
        std::optional<int64_t> start = cursor;
        if (t.fixedStart()) start = near(*t.fixedStart(), cursor.value_or(now));
        s.plannedStarts[size_t(i)] = start;
        if (!start) {
            cursor.reset();
            continue;
        }
        const int64_t end = t.endAt() ? std::max(*start, near(*t.endAt(), *start))
                                      : satAdd(*start, std::max<int64_t>(0, t.durationMs()));
        plannedEnds[size_t(i)] = end;
        cursor = end;
    }
    if (!timers.isEmpty()) s.plannedEnd = plannedEnds.back();

    // The projection from now.
    const int current = state.currentId() ? state.indexOf(*state.currentId()) : -1;
    int64_t projected = now;
    if (current >= 0) {
        const int64_t remaining = state.remainingAt(now);
        if (remaining < 0) s.overtimeMs = -remaining;  // only when overtime is counted
        projected = satAdd(now, std::max<int64_t>(0, remaining));
        if (plannedEnds[size_t(current)]) s.offsetMs = satSub(projected, *plannedEnds[size_t(current)]);
    }
    for (qsizetype i = current + 1; i < timers.size(); ++i) {
        const Cuevane& t = timers[i];
        int64_t start = projected;
        if (t.fixedStart()) start = std::max(start, near(*t.fixedStart(), start));
        else if (current < 0 && i == 0 && s.plannedStarts[0]) start = std::max(start, *s.plannedStarts[0]);
        projected = t.endAt() ? std::max(start, near(*t.endAt(), start)) : satAdd(start, std::max<int64_t>(0, t.durationMs()));
    }
    s.projectedEnd = projected;
    return s;
}

namespace {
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
    if (offsetMs > -30000 && offsetMs < 30000) return QStringLiteral("À l'heure");
    return offsetMs > 0 ? "En retard de " + amount(offsetMs) : "En avance de " + amount(-offsetMs);
}

QString overtimeText(int64_t overtimeMs) { return "+" + formatCountdown(overtimeMs); }

}  // namespace cuevane
