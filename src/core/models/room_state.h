#pragma once

#include "core/models/cuevane.h"
#include "core/models/speaker_message.h"
#include "core/models/transport_state.h"
#include "core/models/viewer_customization.h"

#include <memory>

namespace cuevane {

// The whole show. Immutable; message and customization are shared records compared by identity.
class RoomState {
public:
    static RoomState initial(int64_t now);

    int version() const { return 1; }
    int64_t utcNow() const { return utcNow_; }
    const TimerList& timers() const { return timers_; }
    const std::optional<QString>& currentId() const { return currentId_; }
    const TransportState& transport() const { return transport_; }
    const SpeakerMessagePtr& message() const { return message_; }
    bool autoAdvance() const { return autoAdvance_; }
    bool blackout() const { return blackout_; }
    const ViewerCustomizationPtr& customization() const { return customization_; }
    // Counting past zero ("+00:12") once a timer has run out, instead of stopping at 0. Off by default.
    bool countOvertime() const { return countOvertime_; }
    // The show's planned start, a time of day ("Début prévu"); none by default.
    const std::optional<TimeOfDay>& plannedStart() const { return plannedStart_; }
    // The current timer, reached by auto-advance before its fixed start, starts by itself at this instant;
    // none otherwise.
    const std::optional<int64_t>& startsAt() const { return startsAt_; }

    // The current countdown at `now`: below zero by the overtime when overtime is counted, else never below 0.
    int64_t remainingAt(int64_t now) const;

    // The first timer whose id is currentId, or none.
    const Cuevane* currentTimer() const;
    // Position of the first timer with this id, or -1.
    int indexOf(const QString& id) const;

    struct Changes {
        std::optional<TimerList> timers;
        std::optional<std::optional<QString>> currentId;  // an empty inner optional clears it
        std::optional<TransportState> transport;
        std::optional<SpeakerMessagePtr> message;
        std::optional<bool> autoAdvance;
        std::optional<bool> blackout;
        std::optional<ViewerCustomizationPtr> customization;
        std::optional<int64_t> utcNow;
        std::optional<bool> countOvertime;
        std::optional<std::optional<TimeOfDay>> plannedStart;  // an empty inner optional clears it
        std::optional<std::optional<int64_t>> startsAt;  // an empty inner optional clears it
    };
    RoomState copyWith(Changes c) const;

    Json toJson() const;
    // The same form with another utc_now (the synchronized copy of the server thread).
    Json toJson(int64_t utcNow) const;
    // The same form without "timers": what a patch compares at each change, without the rundown's rows.
    Json toJsonWithoutTimers(int64_t utcNow) const;
    // The "timers" array of that form.
    Json timersJson() const;

private:
    RoomState() = default;
    void writeSections(Json& j) const;
    int64_t utcNow_ = 0;
    TimerList timers_;
    std::optional<QString> currentId_;
    TransportState transport_;
    SpeakerMessagePtr message_;
    bool autoAdvance_ = false;
    bool blackout_ = false;
    ViewerCustomizationPtr customization_;
    bool countOvertime_ = false;
    std::optional<TimeOfDay> plannedStart_;
    std::optional<int64_t> startsAt_;
};

using RoomStatePtr = std::shared_ptr<const RoomState>;

}  // namespace cuevane
