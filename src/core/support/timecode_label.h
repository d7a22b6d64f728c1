#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace cuevane {

// A point in a playback named by its timecode, "01:02:30:00" (hours, minutes, seconds, frames): timers'
// timecode cues and ends.
struct TimecodeLabel {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool operator==(const TimecodeLabel&) const = default;
};

// "01:02:30:00", also with ';' or '.' before the frames (drop-frame notations) and one-digit fields;
// hours 0–23, minutes and seconds 0–59, frames 0–29. Anything else does not read.
std::optional<TimecodeLabel> parseTimecodeLabel(const QString& text);
QString formatTimecodeLabel(const TimecodeLabel& label);  // "01:02:30:00"

// Where a label falls in the day in milliseconds, at a nominal frame rate (24, 25 or 30 frames a second;
// 29.97 labels count 30 to the second). Labels of one stream compare and subtract through this.
int64_t timecodeLabelMs(const TimecodeLabel& label, int framesPerSecond);

constexpr int64_t kTimecodeDayMs = 24LL * 3600 * 1000;

}  // namespace cuevane
