#pragma once

#include "core/models/room_state.h"

#include <QString>
#include <optional>

namespace cuevane {

// Turning "Enchaînement automatique" on while the current timer runs past zero moves the show on at once
// (the next timer starts): the speaker on stage is cut. The question the console asks first, naming who
// stops and who starts; none when turning it on changes nothing at once.
std::optional<QString> autoAdvanceQuestion(const RoomState& state, int64_t nowMs);

}  // namespace cuevane
