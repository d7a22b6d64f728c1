#pragma once

#include "models/room_state.h"

#include <QString>
#include <optional>

namespace cuevane {

// What closing the window during a show would cost, as the question to ask the operator; none when no
// timer is live (running, or paused with time used) and no screen is connected (then the window closes at
// once).
std::optional<QString> quitQuestion(const RoomState& state, size_t connectedScreens);

}  // namespace cuevane
