// The show's transport: start, pause, the moves through the rundown, time added or taken, and the
// automatic advance with its wait for a fixed start.
#include "show/state/room_state_provider.h"

#include "core/support/log.h"
#include "core/support/saturating.h"
#include "core/support/time_of_day.h"
#include "platform/clock.h"
#include "show/background_timer.h"

#include <QPointer>
#include <algorithm>
#include <limits>

namespace cuevane {

namespace {
// A countdown to a time of day has no duration of its own (one minute stands in the file). The span it
// really covers, from now to that time, becomes its duration when it is selected or started: its thresholds
// (made again from it) and its progress follow the real span, on the console and on every screen.
std::optional<TimerList> withRealSpan(const TimerList& timers, int index, int64_t spanMs) {
    const Cuevane& t = timers[index];
    if (!t.endAt() || spanMs <= 0 || spanMs == t.durationMs()) return std::nullopt;
    TimerList next = timers;
    next[index] = Cuevane(t.title(), spanMs,
                          {.id = t.id(),
                           .speaker = t.speaker(),
                           .notes = t.notes(),
                           .fixedStart = t.fixedStart(),
                           .endAt = t.endAt(),
                           .timecodeCue = t.timecodeCue(),
                           .timecodeEnd = t.timecodeEnd()});
    return next;
}
}  // namespace

void RoomStateNotifier::start() {
    // Re-anchoring a running transport at its old remaining time would set the countdown back.
    if (!state_->currentId() || state_->transport().running()) return;
    const int64_t now = clock_.nowMs();
    TransportState t = state_->transport().copyWith({.running = true, .startedAt = now});
    RoomState::Changes changes;
    // A countdown to a time of day counts what is left until then, whenever it starts.
    if (const Cuevane* current = state_->currentTimer(); current && current->endAt()) {
        const bool fresh = !state_->transport().startedAt();  // a resume keeps the span it started with
        t = TransportState(true, now, initialRemaining(*current, now, true));
        if (fresh) changes.timers = withRealSpan(state_->timers(), state_->indexOf(current->id()), t.remainingMs());
    }
    const bool spanned = changes.timers.has_value();
    changes.transport = t;
    _updateState(state_->copyWith(std::move(changes)));
    if (spanned) _saveTimers();
}

int64_t RoomStateNotifier::initialRemaining(const Cuevane& timer, int64_t now, bool starting) const {
    if (!timer.endAt()) return timer.durationMs();
    // A time already passed ends the timer at once; started with overtime counted, it counts from that time.
    const int64_t left = satSub(nearestTimeOfDay(*timer.endAt(), now), now);
    return left >= 0 || (starting && state_->countOvertime()) ? left : 0;
}

void RoomStateNotifier::pause() {
    const TransportState& t = state_->transport();
    if (!t.running()) return;
    const int64_t now = clock_.nowMs();
    _updateState(state_->copyWith({.transport = t.copyWith({.running = false, .remainingMs = state_->remainingAt(now)})}));
}

void RoomStateNotifier::reset() {
    const Cuevane* current = state_->currentTimer();
    if (!current) return;
    _updateState(
        state_->copyWith({.transport = TransportState(false, std::nullopt, initialRemaining(*current, clock_.nowMs()))}));
}

void RoomStateNotifier::selectTimer(const QString& id) {
    const int index = state_->indexOf(id);
    if (index < 0) return;
    const int64_t duration = initialRemaining(state_->timers()[index], clock_.nowMs());
    std::optional<TimerList> spanned = withRealSpan(state_->timers(), index, duration);
    const bool save = spanned.has_value();
    _updateState(state_->copyWith({.timers = std::move(spanned),
                                   .currentId = std::optional<QString>(id),
                                   .transport = TransportState(false, std::nullopt, duration)}));
    if (save) _saveTimers();
}

void RoomStateNotifier::_advanceWithFollowUp(int targetIndex) {
    const bool wasRunning = state_->transport().running();
    const Cuevane target = state_->timers()[targetIndex];
    selectTimer(target.id());
    if (state_->autoAdvance() && wasRunning && target.fixedStart()) {
        // Reached before its fixed start: it waits for its time, and the screens count down to it.
        const int64_t now = clock_.nowMs();
        const int64_t at = nearestTimeOfDay(*target.fixedStart(), now);
        if (at > now + 100) return waitForFixedStart(target, at);
    }
    if (state_->autoAdvance() && wasRunning) {
        QTimer::singleShot(100, this, [this] {
            if (alive_) start();
        });
    }
}

void RoomStateNotifier::next() {
    if (state_->timers().isEmpty()) return;
    // With nothing current, the first timer is cued: selected, not started.
    if (!state_->currentId()) return selectTimer(state_->timers().front().id());
    const int i = state_->indexOf(*state_->currentId());
    if (i < 0 || i >= state_->timers().size() - 1) return;
    _advanceWithFollowUp(i + 1);
}

void RoomStateNotifier::previous() {
    if (!state_->currentId() || state_->timers().isEmpty()) return;
    const int i = state_->indexOf(*state_->currentId());
    if (i <= 0) return;
    _advanceWithFollowUp(i - 1);
}

void RoomStateNotifier::addTime(int64_t ms) {
    log(QStringLiteral("⚠️ addTime appelé: +%1ms").arg(ms));
    const int64_t now = clock_.nowMs();
    const TransportState& t = state_->transport();
    TransportState next = t;
    // Counting overtime, time added to a timer past zero comes off the overtime first.
    const int64_t floor = state_->countOvertime() ? std::numeric_limits<int64_t>::min() : 0;
    if (t.running() && t.startedAt()) {
        next = t.copyWith({.startedAt = now, .remainingMs = std::max<int64_t>(floor, satAdd(state_->remainingAt(now), ms))});
    } else {
        next = t.copyWith({.remainingMs = std::max<int64_t>(floor, satAdd(t.remainingMs(), ms))});
    }
    _setState(state_->copyWith({.transport = next, .utcNow = now}));
}

void RoomStateNotifier::subtractTime(int64_t ms) {
    log(QStringLiteral("⚠️ subtractTime appelé: -%1ms").arg(ms));
    const int64_t now = clock_.nowMs();
    const TransportState& t = state_->transport();
    TransportState next = t;
    const int64_t floor = state_->countOvertime() ? std::numeric_limits<int64_t>::min() : 0;
    if (t.running() && t.startedAt()) {
        next = t.copyWith({.startedAt = now, .remainingMs = std::max<int64_t>(floor, satSub(state_->remainingAt(now), ms))});
    } else {
        next = t.copyWith({.remainingMs = std::max<int64_t>(floor, satSub(t.remainingMs(), ms))});
    }
    _setState(state_->copyWith({.transport = next, .utcNow = now}));
}

void RoomStateNotifier::waitForFixedStart(const Cuevane& target, int64_t at) {
    const int64_t now = clock_.nowMs();
    waitingId_ = target.id();
    _setState(state_->copyWith({.utcNow = now, .startsAt = std::optional<int64_t>(at)}));
    waitTimer_.start(int(std::clamp<int64_t>(at - now, 0, std::numeric_limits<int>::max())));
    if (target.fixedStart())
        log(QStringLiteral("« %1 » attend son début fixe à %2").arg(target.title(), formatTimeOfDay(*target.fixedStart())));
}

bool RoomStateNotifier::restoreTransport(const QString& id, const TransportState& transport, bool putBack,
                                         std::optional<int64_t> startsAt) {
    const int index = state_->indexOf(id);
    if (index < 0) return false;
    TransportState restored = transport.running() && transport.startedAt()
                                  ? transport
                                  : TransportState(false, std::nullopt, std::max<int64_t>(0, transport.remainingMs()));
    const int64_t now = clock_.nowMs();
    // A timer that was waiting for its fixed start: past that instant by now, it runs as if it had started
    // then; otherwise it waits again.
    if (startsAt && !restored.running() && *startsAt <= now)
        restored = TransportState(true, *startsAt, initialRemaining(state_->timers()[index], *startsAt, true));
    putBack_ = putBack;
    _updateState(state_->copyWith({.currentId = id, .transport = restored}));
    if (startsAt && !restored.running()) waitForFixedStart(state_->timers()[index], *startsAt);
    putBack_ = false;
    return true;
}

void RoomStateNotifier::_startAutoAdvanceTimer() {
    delete tick_;
    tick_ = new QTimer(this);
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, &RoomStateNotifier::_checkAutoAdvance);
    tick_->start();
    QPointer<RoomStateNotifier> self(this);
    BackgroundTimerService::startBackgroundTimer([self] {
        if (self && self->alive_) self->_checkAutoAdvance();
    });
}

void RoomStateNotifier::_startIfDue() {
    const RoomState& s = *state_;
    if (!alive_ || !s.startsAt() || s.currentId() != waitingId_ || s.transport().running()) return;
    if (clock_.nowMs() < *s.startsAt()) {
        waitTimer_.start(int(std::clamp<int64_t>(*s.startsAt() - clock_.nowMs(), 1, 1000)));
        return;
    }
    start();
}

void RoomStateNotifier::_checkAutoAdvance() {
    _startIfDue();
    const RoomState& s = *state_;
    if (!s.autoAdvance() || !s.transport().running() || !s.currentId()) return;
    if (s.timers().isEmpty()) return;
    const int64_t now = clock_.nowMs();
    if (s.transport().remainingAt(now) >= 1) return;
    const int i = s.indexOf(*s.currentId());
    if (i < 0 || i >= s.timers().size() - 1) return;
    next();
}

}  // namespace cuevane
