#pragma once

#include "models/room_state.h"

#include <memory>
#include <string>

namespace cuevane {

// A state object encoded once; only "utc_now" (the second key) differs between the copies sent, so every
// copy is the fixed text around that one number.
class EncodedState {
public:
    explicit EncodedState(const RoomState& state);

    int64_t utcNow() const { return utcNow_; }
    std::string stateObject(int64_t utcNow) const;  // the state object
    std::string envelope(int64_t utcNow) const;     // {"type":"state","data":...}

private:
    int64_t utcNow_;
    std::string tail_;  // everything after the utc_now number
};

}  // namespace cuevane
