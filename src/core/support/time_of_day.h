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
// The one rule for every time of day of the show (planned start, fixed start, "Jusqu'à"): the occurrence
// nearest to the instant it is compared with, so within 12 h of it. A show past midnight puts "00:30" on
// the next day; a "Jusqu'à 14:00" started at 14:05 has passed, it does not mean tomorrow. Of two
// occurrences exactly 12 h away, the earlier.
int64_t nearestTimeOfDay(TimeOfDay minutes, int64_t referenceMs);
// The local time of day of an instant, "18:42".
QString localClockText(int64_t ms);

}  // namespace cuevane
