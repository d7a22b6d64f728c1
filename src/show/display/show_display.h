#pragma once

#include "core/models/room_state.h"

#include <QString>
#include <optional>

namespace cuevane {

// What the console shows of the show, derived from the state and the clock; widgets only draw it.

// "05:07": minutes with at least two digits, truncated seconds, no hours ("125:00").
QString formatCountdown(int64_t ms);
// What a message of that text becomes on the screens, in words for the operator: empty while it shows in full
// at its size; past 100 characters its letters shrink to leave the countdown its room; past 250 it is too
// long to read from the stage (and a phone cuts it).
QString messageLengthHint(const QString& text);
// "5:07": minutes without leading zeros, for the rundown rows ("90:00").
QString formatShortDuration(int64_t ms);
// "5:07" or "1:05:00" once there are hours, for the show progress.
QString formatShowDuration(int64_t ms);

enum class TimeColor { green, orange, red };
// First rule that applies: no current timer, zero, at or below red, at or below yellow, else green.
TimeColor timeColorFor(const Cuevane* current, int64_t remainingMs);

struct ShowProgress {
    int64_t totalMs = 0;
    int64_t elapsedMs = 0;
    int64_t leftMs = 0;
    double progress = 0.0;  // 0.0 .. 1.0
    int currentPosition = -1;  // from 0; -1 when there is none
    int count = 0;
};
// With the schedule in use, `projectedEnd` (its projection of the show's end) gives the time left: the
// nominal durations would ignore fixed starts, countdowns to a time of day and the overtime.
ShowProgress computeShowProgress(const RoomState& state, int64_t now, std::optional<int64_t> projectedEnd = {});

// Whether the current timer holds time the operator would lose by leaving or restarting it: it runs, or
// it is paused with time used or added. A countdown to a time of day that is not running loses nothing
// (it starts again from the clock).
bool currentTimerIsLive(const RoomState& state);

enum class ProgressColor { green, orange, red };
ProgressColor progressColorFor(double progress);

}  // namespace cuevane
