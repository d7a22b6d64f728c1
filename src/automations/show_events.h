#pragma once

#include "automations/automation_rule.h"
#include "core/models/room_state.h"

#include <QHash>
#include <QList>
#include <optional>

namespace cuevane {

// The events a commit makes happen, in the order they are sent: a timer made current comes before its
// start, a pause before anything else.
QList<ShowEvent> eventsOfChange(const RoomState& before, const RoomState& after);

// The thresholds of the running timer (orange, red, zero), each said once per timer; time put back above a
// threshold says it again when it is crossed again.
class ThresholdWatch {
public:
    // The crossings that have happened by now and were not said yet (and marks them said).
    QList<ShowEvent> crossed(const RoomState& state, int64_t nowMs);
    // How long until the next crossing not said yet, or none while nothing runs.
    std::optional<int64_t> untilNext(const RoomState& state, int64_t nowMs) const;

private:
    void follow(const RoomState& state, int64_t remaining);
    QString timerId_;
    bool orange_ = false, red_ = false, zero_ = false;
};

// What a placeholder stands for when an event fires: {event}, {title}, {speaker}, {remaining} ("mm:ss", "+"
// past zero), {remaining_s}, {position}, {count}, {next_title}, {message}, {color}, {blackout}, {time}.
using Placeholders = QHash<QString, QString>;
Placeholders placeholdersFor(ShowEvent event, const RoomState& state, int64_t nowMs);

// Fills in the placeholders of a text. Values are escaped for where they go, so that a title cannot change
// the shape of a URL or of a JSON body; an unknown placeholder stays as typed.
enum class Escape { none, url, json };
QString expand(const QString& text, const Placeholders& values, Escape escape = Escape::none);
// The placeholders whose value is a text (the others are numbers, sent as numbers in OSC).
bool isTextPlaceholder(const QString& name);

}  // namespace cuevane
