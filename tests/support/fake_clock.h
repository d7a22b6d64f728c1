#pragma once

#include "platform/clock.h"

#include <atomic>

namespace cuevane::test {

// A clock that moves only when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t startMs = 1'700'000'000'000) : us_(startMs * 1000) {}
    int64_t nowUs() const override { return us_.load(); }
    void setMs(int64_t ms) { us_ = ms * 1000; }
    void advanceMs(int64_t ms) { us_ += ms * 1000; }
    void advanceUs(int64_t us) { us_ += us; }

private:
    std::atomic<int64_t> us_;  // read by the server's network thread too
};

}  // namespace cuevane::test
