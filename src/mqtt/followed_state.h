#pragma once

#include "core/models/room_state.h"
#include "core/support/limits.h"

#include <memory>
#include <string_view>

namespace cuevane {

// The show as another Cuevane published it (the state object of /api/status), read back with the limits of
// a show file: size, nesting, values, timers. Throws JsonReadError when it is not such a state. The state's
// instant is `now` (the reader's own); the writer's instant is given in writerUtcNow.
// The largest packet a follower takes (a state, or a hosted file): a show file and room for the rest, asked
// of the broker (MQTT 5's maximum packet size) so that it never sends more.
constexpr uint32_t kMaxFollowedPacketBytes = uint32_t(limits::kMaxShowFileBytes) + 64 * 1024;

RoomState readFollowedState(std::string_view text, int64_t now, int64_t* writerUtcNow = nullptr);

// How far the writer's clock is from ours, from the states it sends live: each one carries its instant
// ("utc_now", taken as it leaves), which reaches us a little later; the median of the last few differences
// is the offset less a usual trip, and one odd reading does not move it. Under 100 ms it counts as none (clocks kept by NTP, the
// trip's own jitter), so that synchronised machines serve the writer's instants untouched.
class WriterClock {
public:
    static constexpr int64_t kIgnoredMs = 100;
    void sample(int64_t writerUtcNow, int64_t localNow);
    int64_t offsetMs() const;  // writer minus ours
    // The state with its instants (the transport's anchor, a fixed start) moved onto our clock.
    RoomState toLocal(const RoomState& state) const;

private:
    int64_t samples_[16] = {};
    int count_ = 0;
    int next_ = 0;
};

// One followed show, message after message, on the client's thread: each state read as above and moved
// onto our clock (measured on the live ones), its rundown handed as the very same list while it does not
// change, so that the holder knows by identity that there is nothing to write.
class FollowedShow {
public:
    FollowedShow();
    ~FollowedShow();
    // live: sent as a change, not kept by the broker from before (only those tell the clocks apart).
    RoomState read(std::string_view text, int64_t now, bool live);
    int64_t clockOffsetMs() const { return clock_.offsetMs(); }

    struct Rundown;  // the last rundown read

private:
    WriterClock clock_;
    std::unique_ptr<Rundown> rundown_;
};

}  // namespace cuevane
