/*
 * Implements the state of the show as a value: each change goes through copyWith, which returns a
 * new state and leaves the old one as it was. The JSON forms share writeSections, so the full form
 * and the one without timers cannot drift apart in the other keys.
 */
#include "core/models/room_state.h"

#include "core/support/json.h"

namespace cuevane {

RoomState RoomState::initial(int64_t now) {
    RoomState s;
    s.utcNow_ = now;
    // Never left null, since writeSections dereferences both records without a check.
    s.message_ = std::make_shared<const SpeakerMessage>(QString(), MessageColor::green, false, false);
    s.customization_ = std::make_shared<const ViewerCustomization>();
    return s;
}

// Gives null both when no timer is chosen and when the chosen id is not in the list. The pointer
// leads into this state's own list, so it must not be kept longer than the state.
const Cuevane* RoomState::currentTimer() const {
    if (!currentId_) return nullptr;
    const int i = indexOf(*currentId_);
    return i < 0 ? nullptr : &timers_[i];
}

int RoomState::indexOf(const QString& id) const {
    for (int i = 0; i < timers_.size(); ++i)
        if (timers_[i].id() == id) return i;
    return -1;
}

RoomState RoomState::copyWith(Changes c) const {
    RoomState s = *this;
    if (c.timers) s.timers_ = std::move(*c.timers);
    // Only the outer optional is tested: an empty inner one is assigned and so clears the id. The
    // same holds for plannedStart and startsAt.
    if (c.currentId) s.currentId_ = std::move(*c.currentId);
    if (c.transport) s.transport_ = *c.transport;
    // The pointer given must not be null; the same goes for the customization.
    if (c.message) s.message_ = std::move(*c.message);
    if (c.autoAdvance) s.autoAdvance_ = *c.autoAdvance;
    if (c.blackout) s.blackout_ = *c.blackout;
    if (c.customization) s.customization_ = std::move(*c.customization);
    if (c.utcNow) s.utcNow_ = *c.utcNow;
    if (c.countOvertime) s.countOvertime_ = *c.countOvertime;
    if (c.plannedStart) s.plannedStart_ = *c.plannedStart;
    if (c.startsAt) s.startsAt_ = *c.startsAt;
    return s;
}

int64_t RoomState::remainingAt(int64_t now) const {
    return countOvertime_ ? transport_.signedRemainingAt(now) : transport_.remainingAt(now);
}

// Uses the time stored in the state, not the clock.
Json RoomState::toJson() const { return toJson(utcNow_); }

Json RoomState::timersJson() const {
    Json timers = Json::array();
    for (const auto& t : timers_) timers.push_back(t.toJson());
    return timers;
}

Json RoomState::toJson(int64_t utcNow) const {
    Json j = Json::object();
    j["version"] = 1;
    j["utc_now"] = utcNow;
    j["timers"] = timersJson();
    writeSections(j);
    return j;
}

Json RoomState::toJsonWithoutTimers(int64_t utcNow) const {
    Json j = Json::object();
    j["version"] = 1;
    j["utc_now"] = utcNow;
    writeSections(j);
    return j;
}

// Adds to an object that already holds the version and time.
void RoomState::writeSections(Json& j) const {
    j["current_id"] = cuevane::toJson(currentId_);
    j["transport"] = transport_.toJson();
    j["message"] = message_->toJson();
    j["auto_advance"] = autoAdvance_;
    j["blackout"] = blackout_;
    j["customization"] = customization_->toJson();
    // Keys of features in use only, after the others: with none in use the state is what it always was.
    if (countOvertime_) j["count_overtime"] = true;
    if (plannedStart_) j["planned_start"] = formatTimeOfDay(*plannedStart_).toStdString();
    if (startsAt_) j["starts_at"] = *startsAt_;
}

}  // namespace cuevane
