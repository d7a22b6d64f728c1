/*
 * Computes the remaining time of a countdown from its stored anchor instead of ticking, and builds
 * its changed copies and JSON form.
 */
#include "core/models/transport_state.h"

#include "core/support/json.h"

#include "core/support/saturating.h"

namespace cuevane {

TransportState TransportState::copyWith(Changes c) const {
    return TransportState(c.running.value_or(running_), c.startedAt ? c.startedAt : startedAt_,
                          c.remainingMs.value_or(remainingMs_));
}

int64_t TransportState::remainingAt(int64_t now) const {
    if (!running_) return remainingMs_;
    return remainingSince(remainingMs_, startedAt_.value_or(now), now);
}

// With 5000 ms left at anchor 1000, now = 8000 gives 5000 - 7000 = -2000. A stopped timer returns
// its stored value whatever now is.
int64_t TransportState::signedRemainingAt(int64_t now) const {
    if (!running_) return remainingMs_;
    return satSub(remainingMs_, satSub(now, startedAt_.value_or(now)));
}

Json TransportState::toJson() const {
    Json j = Json::object();
    j["running"] = running_;
    j["started_at"] = startedAt_ ? Json(*startedAt_) : Json(nullptr);
    j["remaining_ms"] = remainingMs_;
    j["elapsed_ms"] = 0;
    return j;
}

}  // namespace cuevane
