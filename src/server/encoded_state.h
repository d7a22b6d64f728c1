#pragma once

#include "core/models/room_state.h"

#include <memory>
#include <string>

namespace cuevane {

// A state object encoded once; only "utc_now" (the second key) differs between the copies sent, so every
// copy is the fixed text around that one number.
class EncodedState {
public:
    explicit EncodedState(const RoomState& state);
    // The same text, with the rundown's part taken from `previous` when the rundown is the very same list
    // (a message, a start or +1 min leaves it shared): only the small sections are encoded again.
    // `sections`: the object's text after utc_now without the rundown, when already encoded.
    EncodedState(const RoomState& state, const EncodedState* previous, const std::string* sections = nullptr);

    int64_t utcNow() const { return utcNow_; }
    std::string stateObject(int64_t utcNow) const;  // the state object
    std::string envelope(int64_t utcNow) const;  // {"type":"state","data":...}
    // The envelope in two parts: what goes up to the utc_now number, and the rest, shared by every copy
    // (a viewer's first state then costs its own few bytes, not a copy of the rundown).
    std::string envelopeHead(int64_t utcNow) const;
    // The same head in the compact protocol's form, which numbers its full states:
    // {"type":"state","seq":n,"data":{"version":1,"utc_now":…
    std::string envelopeHeadNumbered(int64_t utcNow, uint64_t seq) const;
    const std::shared_ptr<const std::string>& envelopeTail() const { return envelopeTail_; }
    // The tail compressed (permessage-deflate, the message's last piece), made once when first asked.
    // Network thread only.
    const std::shared_ptr<const std::string>& deflatedTail() const;

private:
    int64_t utcNow_;
    // The rundown's list this was made from (held, so that its address stays its own) and its encoded
    // array, for the next state to reuse.
    TimerList timers_;
    std::shared_ptr<const std::string> timersText_;
    std::string tail_;  // everything after the utc_now number
    std::shared_ptr<const std::string> envelopeTail_;  // tail_ and the envelope's closing brace
    mutable std::shared_ptr<const std::string> deflatedTail_;
};

}  // namespace cuevane
