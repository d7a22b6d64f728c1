// The rundown's edits: each one commits, tells what it was before (for an undo), then writes the rundown.
#include "show/state/room_state_provider.h"

#include "core/support/limits.h"
#include "core/support/log.h"
#include "platform/clock.h"

#include <algorithm>

namespace cuevane {

// At the limit nothing is committed or written, and saveFailed carries the reason. Otherwise the
// new timer goes last, and neither the current id nor the transport is part of the change.
bool RoomStateNotifier::addTimer(const Cuevane& timer) {
    // Holds the old state itself: the commit replaces state_, and rundownEdited must still hand
    // over what was there before.
    const RoomStatePtr before = state_;
    if (state_->timers().size() >= limits::kMaxTimers) {
        emit saveFailed(QStringLiteral("Erreur: le rundown compte déjà %1 timers, le maximum").arg(limits::kMaxTimers));
        return false;
    }
    TimerList timers = state_->timers();
    timers.append(timer);
    _updateState(state_->copyWith({.timers = std::move(timers)}));
    emit rundownEdited(before, QStringLiteral("ajout de « %1 »").arg(timer.title()));
    return _saveTimers();
}

bool RoomStateNotifier::appendTimers(const TimerList& added) {
    const RoomStatePtr before = state_;
    // The batch is taken whole or not at all: with room for two more, adding three leaves the
    // rundown as it was.
    if (state_->timers().size() + added.size() > limits::kMaxTimers) {
        emit saveFailed(QStringLiteral("Erreur: le rundown compterait plus de %1 timers, le maximum").arg(limits::kMaxTimers));
        return false;
    }
    TimerList timers = state_->timers();
    timers.append(added);
    _updateState(state_->copyWith({.timers = std::move(timers)}));
    emit rundownEdited(before, QStringLiteral("ajout de %1 timer(s)").arg(added.size()));
    return _saveTimers();
}

// Replaces the timer with the same id in place. An unknown id returns true, since false is kept
// for a write that failed. Only the list changes: a new duration is not carried into the transport
// here.
bool RoomStateNotifier::updateTimer(const Cuevane& timer) {
    const RoomStatePtr before = state_;
    const int index = state_->indexOf(timer.id());
    if (index < 0) return true;
    TimerList timers = state_->timers();
    timers[index] = timer;
    _updateState(state_->copyWith({.timers = std::move(timers)}));
    emit rundownEdited(before, QStringLiteral("modification de « %1 »").arg(timer.title()));
    return _saveTimers();
}

bool RoomStateNotifier::deleteTimer(const QString& id) {
    const RoomStatePtr before = state_;
    const int index = state_->indexOf(id);
    const QString title = index >= 0 ? before->timers()[index].title() : QString();
    TimerList timers;
    timers.reserve(state_->timers().size());
    for (const auto& t : state_->timers())
        if (t.id() != id) timers.append(t);
    RoomState::Changes changes{.timers = std::move(timers)};
    // An empty optional given to currentId means "nothing current", while a field left out of the
    // changes keeps its value. Deleting another timer therefore leaves the current one alone.
    if (state_->currentId() == id) changes.currentId = std::optional<QString>();
    _updateState(state_->copyWith(std::move(changes)));
    emit rundownEdited(before, QStringLiteral("suppression de « %1 »").arg(title));
    return _saveTimers();
}

bool RoomStateNotifier::clearAllTimers() {
    const RoomStatePtr before = state_;
    // List, current id and transport go in one commit, so no observer of changed sees an empty
    // rundown with a timer still current or running.
    _updateState(state_->copyWith(
        {.timers = TimerList(), .currentId = std::optional<QString>(), .transport = TransportState(false, std::nullopt, 0)}));
    emit rundownEdited(before, QStringLiteral("vidage de la liste"));
    return _saveTimers();
}

bool RoomStateNotifier::reorderTimers(int oldIndex, int newIndex) {
    const RoomStatePtr before = state_;
    const int count = static_cast<int>(state_->timers().size());
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count) {
        log(QStringLiteral("reorderTimers: position hors de la liste (%1 → %2, %3 timers)")
                .arg(oldIndex)
                .arg(newIndex)
                .arg(count));
        return false;
    }
    TimerList timers = state_->timers();
    Cuevane moved = timers.takeAt(oldIndex);
    // Taking the timer out shifts those after it down by one. In A B C D, moving 0 to 2 inserts A
    // at 1 and gives B A C D; moving 3 to 1 needs no correction and gives A D B C.
    timers.insert(oldIndex < newIndex ? newIndex - 1 : newIndex, std::move(moved));
    _updateState(state_->copyWith({.timers = std::move(timers)}));
    emit rundownEdited(before, QStringLiteral("déplacement d'un timer"));
    return _saveTimers();
}

// The first timer of the new list becomes current, stopped, with its full duration left; an empty
// list leaves nothing current and zero remaining.
bool RoomStateNotifier::replaceAllTimers(const TimerList& timers) {
    const RoomStatePtr before = state_;
    std::optional<QString> first;
    int64_t remaining = 0;
    if (!timers.isEmpty()) {
        first = timers.first().id();
        remaining = timers.first().durationMs();
    }
    _updateState(
        state_->copyWith({.timers = timers, .currentId = first, .transport = TransportState(false, std::nullopt, remaining)}));
    emit rundownEdited(before, QStringLiteral("remplacement du rundown"));
    return _saveTimers();
}

// Emits no rundownEdited, unlike the edits above, so putting a list back is not announced as
// another edit.
bool RoomStateNotifier::restoreTimers(const TimerList& timers, const RoomState* before) {
    const auto holds = [&](const std::optional<QString>& id) {
        return id && std::any_of(timers.begin(), timers.end(), [&](const Cuevane& t) { return t.id() == *id; });
    };
    RoomState::Changes changes{.timers = timers};
    if (state_->currentId() && !holds(state_->currentId())) changes.currentId = std::optional<QString>();
    // The edit took the current timer away: it comes back as the room saw it, its countdown where it was.
    if (before && before->currentId() && holds(before->currentId()) && (!state_->currentId() || changes.currentId)) {
        // Reached only when no current timer survives in the restored list, so one chosen since
        // the edit keeps its place. The transport is copied with its old start instant: running
        // with 60 s left when the timer was deleted, it shows 50 s if restored 10 s later.
        changes.currentId = before->currentId();
        changes.transport = before->transport();
    }
    _updateState(state_->copyWith(std::move(changes)));
    return _saveTimers();
}

}  // namespace cuevane
