/*
 * Turns room state and millisecond values into what the console displays: duration texts, a
 * message length hint, colours and show progress. The functions keep no state and take the time as
 * an argument, so the same input gives the same display. The three duration formats show negative
 * input as zero.
 */
#include "show/display/show_display.h"

#include "core/support/saturating.h"

#include <algorithm>

namespace cuevane {

namespace {
QString two(int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
}  // namespace

QString formatCountdown(int64_t ms) {
    ms = std::max<int64_t>(0, ms);
    return two(ms / 60000) + ":" + two((ms % 60000) / 1000);
}

QString messageLengthHint(const QString& text) {
    // Outer spaces don't count. QString sizes are in UTF-16 units, so an emoji may count as two or
    // more.
    const qsizetype length = text.trimmed().size();
    if (length > 250)
        return QStringLiteral(
                   "Message trop long pour être lu de loin (%1 caractères) : raccourcissez-le ; un téléphone le "
                   "coupera.")
            .arg(length);
    if (length > 100)
        return QStringLiteral(
                   "Message long (%1 caractères) : sur les écrans, ses lettres rétrécissent pour laisser la place "
                   "au compte à rebours.")
            .arg(length);
    return {};
}

QString formatShortDuration(int64_t ms) {
    ms = std::max<int64_t>(0, ms);
    return QString::number(ms / 60000) + ":" + two((ms % 60000) / 1000);
}

QString formatShowDuration(int64_t ms) {
    ms = std::max<int64_t>(0, ms);
    const int64_t hours = ms / 3600000, minutes = (ms % 3600000) / 60000, seconds = (ms % 60000) / 1000;
    if (hours == 0) return QString::number(minutes) + ":" + two(seconds);
    return QString::number(hours) + ":" + two(minutes) + ":" + two(seconds);
}

TimeColor timeColorFor(const Cuevane* current, int64_t remainingMs) {
    // The null test must come first, as the later ones read current. Red is tested before yellow,
    // so red wins even if its threshold is the higher one.
    if (!current || remainingMs <= 0 || remainingMs <= current->warnRedMs()) return TimeColor::red;
    if (remainingMs <= current->warnYellowMs()) return TimeColor::orange;
    return TimeColor::green;
}

ShowProgress computeShowProgress(const RoomState& state, int64_t now, std::optional<int64_t> projectedEnd) {
    ShowProgress p;
    p.count = static_cast<int>(state.timers().size());
    for (const auto& t : state.timers()) p.totalMs = satAdd(p.totalMs, t.durationMs());
    if (state.currentId()) {
        p.currentPosition = state.indexOf(*state.currentId());
        if (p.currentPosition >= 0) {
            // Timers before the current one count at their full nominal duration, however long
            // they really ran.
            for (int i = 0; i < p.currentPosition; ++i) p.elapsedMs = satAdd(p.elapsedMs, state.timers()[i].durationMs());
            const int64_t duration = state.timers()[p.currentPosition].durationMs();
            const TransportState& t = state.transport();
            const int64_t remaining = t.remainingAt(now);
            // The current timer's share stays between zero and its duration. For a 300000 ms
            // timer, 360000 ms remaining (time added) gives 0, and -20000 ms (overtime) gives
            // 300000 rather than 320000.
            p.elapsedMs =
                satAdd(p.elapsedMs, std::clamp<int64_t>(satSub(duration, remaining), 0, std::max<int64_t>(0, duration)));
        }
    }
    // An empty show, or one of zero-length timers, has a zero total; the test avoids dividing by
    // it.
    p.progress = p.totalMs > 0 ? std::clamp(double(p.elapsedMs) / double(p.totalMs), 0.0, 1.0) : 0.0;
    // A projected end that has already passed leaves zero, not a negative time.
    p.leftMs = projectedEnd ? std::max<int64_t>(0, satSub(*projectedEnd, now))
                            : std::clamp<int64_t>(satSub(p.totalMs, p.elapsedMs), 0, std::max<int64_t>(0, p.totalMs));
    return p;
}

// Each bound belongs to the next colour: 0.5 is already orange and 0.8 already red.
ProgressColor progressColorFor(double progress) {
    if (progress < 0.5) return ProgressColor::green;
    if (progress < 0.8) return ProgressColor::orange;
    return ProgressColor::red;
}

bool currentTimerIsLive(const RoomState& state) {
    const Cuevane* current = state.currentTimer();
    if (!current) return false;
    if (state.transport().running()) return true;
    // When not running, any difference from the nominal duration counts: 120000 ms left of 300000
    // is live, an untouched 300000 is not.
    return !current->endAt() && state.transport().remainingMs() != current->durationMs();
}

}  // namespace cuevane
