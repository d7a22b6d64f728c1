#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace cuevane {

// A time of day in the local time zone, as minutes after midnight (0 to 1439): planned starts, fixed starts
// and countdowns to a time ("Jusqu'à 14:00").
using TimeOfDay = int;

// "14:00", "9:05", "14h00", "14h" and "14 h 30" read; anything else (or out of range) does not.
std::optional<TimeOfDay> parseTimeOfDay(const QString& text);
QString formatTimeOfDay(TimeOfDay minutes);  // "09:05"

// That time of day on the local date of `referenceMs`, as an instant (ms since the epoch). On a day the
// clocks change, a time that does not exist moves forward by the change; one that exists twice is the first.
int64_t timeOfDayOn(TimeOfDay minutes, int64_t referenceMs);
// The next instant at that time of day strictly after `nowMs` (today, or tomorrow once it has passed).
int64_t nextTimeOfDay(TimeOfDay minutes, int64_t nowMs);
// The local time of day of an instant, "18:42".
QString localClockText(int64_t ms);

}  // namespace cuevane
