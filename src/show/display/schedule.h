#pragma once

#include "core/models/room_state.h"

#include <QString>
#include <optional>
#include <vector>

namespace cuevane {

// The show against the clock: when each timer is planned to start, when the show should end, when it will
// end from now, and how early or late the current timer is.
//
// Plan. The first timer starts at the show's planned start; each next one when the one before it ends
// (its planned start plus its duration), unless it has a fixed start. A countdown to a time of day lasts
// until that time. Without a planned start, timers before the first fixed start have no planned start.
// A time of day is its occurrence nearest to what it is compared with (`nearestTimeOfDay`): the planned
// start to now, a fixed start or a "Jusqu'à" to the end of the timer before it.
//
// Projection, from now. The current timer ends when its remaining time is up (now, if it is past zero);
// every later timer starts when the one before it ends, but never before its fixed start: a fixed start
// absorbs an early show (it waits) and passes a late one on. A countdown to a time of day ends at that time
// (it absorbs a delay by being shorter) or at once if that time has passed. With no current timer, the
// first timer starts now, or at its planned start if that is later.
struct Schedule {
    bool inUse = false;  // a planned start, a fixed start or a countdown to a time of day exists
    std::vector<std::optional<int64_t>> plannedStarts;  // one per timer, instants in ms
    std::optional<int64_t> plannedEnd;
    std::optional<int64_t> projectedEnd;
    // The current timer's projected end against its planned end: above 0 late, below 0 early.
    std::optional<int64_t> offsetMs;
    // How far past zero the current timer is (overtime counted), 0 otherwise; set whether or not the
    // schedule is in use.
    int64_t overtimeMs = 0;
};

Schedule computeSchedule(const RoomState& state, int64_t now);

// "En retard de 4 min 10 s", "En avance de 2 min", "À l'heure" (within 30 s).
QString offsetText(int64_t offsetMs);
// "+00:12": the overtime as the countdown shows it.
QString overtimeText(int64_t overtimeMs);

}  // namespace cuevane
