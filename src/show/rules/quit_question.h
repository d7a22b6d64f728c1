#pragma once

#include "core/models/room_state.h"

#include <QString>
#include <optional>

namespace cuevane {

// What closing the window during a show would cost, as the question to ask the operator; none when no
// timer is live (running, or paused with time used) and no screen is connected (then the window closes at
// once).
std::optional<QString> quitQuestion(const RoomState& state, size_t connectedScreens);

// For a question that changes the rundown under a show: what is running and who sees it ("Le timer « X »
// est en cours.", "3 écrans voient le changement aussitôt."), as lines to add to the question; "" when
// neither.
QString showAtStake(const RoomState& state, size_t connectedScreens);

}  // namespace cuevane
