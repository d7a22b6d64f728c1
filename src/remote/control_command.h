#pragma once

#include "core/models/speaker_message.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace cuevane {

class RoomStateNotifier;

// One action asked by a remote control (a button panel over HTTP, an OSC surface). The same operations as
// the console's controls.
struct ControlCommand {
    enum class Action {
        start,
        pause,
        toggle,
        reset,
        next,
        previous,
        add,
        subtract,
        select,
        showMessage,
        hideMessage,
        flashMessage,
        blackout,
        autoAdvance,
        overtime
    };
    Action action = Action::start;
    int64_t ms = 0;  // add, subtract
    std::optional<int> position;  // select, from 1
    std::optional<QString> id;  // select
    QString text;  // showMessage
    MessageColor color = MessageColor::green;
    bool on = false;  // blackout, autoAdvance, overtime

    // "start", "add", "message/show", …: how the action is named in addresses and log lines.
    QString name() const;
    // What the operator reads in the title bar: "Démarrer", "+30 s", "Message « … » affiché"…
    QString description() const;
    // Runs the operation; false when it had nothing to act on (a position or id not in the rundown).
    bool applyTo(RoomStateNotifier& room) const;

    // The largest time a remote may add or remove at once: no show needs more than a day.
    static constexpr int64_t kMaxMs = 24LL * 3600 * 1000;
    static constexpr int kMaxTextLength = 500;
};

// Why a request was refused: the HTTP status and a short text.
struct ControlError {
    int status;
    QString message;
};

using ControlParse = std::variant<ControlCommand, ControlError>;

}  // namespace cuevane
