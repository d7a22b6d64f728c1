#pragma once

#include "models/room_state.h"

#include <string_view>

namespace cuevane {

// The show as another Cuevane published it (the state object of /api/status), read back with the limits of
// a show file: size, nesting, values, timers. Throws JsonReadError when it is not such a state. The state's
// instant is `now` (the reader's own); the writer's instant is given in writerUtcNow.
RoomState readFollowedState(std::string_view text, int64_t now, int64_t* writerUtcNow = nullptr);

}  // namespace cuevane
