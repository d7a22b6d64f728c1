#pragma once

#include <chrono>
#include <cstdint>

namespace cuevane {

// A burst, then a steady rate (a token bucket), on the time the caller passes in, so that a test drives
// time instead of sleeping. The one rule behind every budget of log lines; what is refused is counted.
// One owner thread.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    RateLimiter(double burst, double perSecond) : burst_(burst), perSecond_(perSecond), tokens_(burst) {}

    // True when one more may go now (and takes it); otherwise counts it as skipped.
    bool allow(Clock::time_point now) {
        if (!started_) {
            started_ = true;
            last_ = now;
        }
        const double elapsed = std::chrono::duration<double>(now - last_).count();
        if (elapsed > 0) {
            tokens_ = tokens_ + elapsed * perSecond_ < burst_ ? tokens_ + elapsed * perSecond_ : burst_;
            last_ = now;
        }
        if (tokens_ < 1) {
            ++skipped_;
            return false;
        }
        tokens_ -= 1;
        return true;
    }
    uint64_t skipped() const { return skipped_; }
    // The count of those refused since the last call.
    uint64_t takeSkipped() {
        const uint64_t n = skipped_;
        skipped_ = 0;
        return n;
    }

private:
    double burst_;
    double perSecond_;
    double tokens_;
    Clock::time_point last_{};
    bool started_ = false;
    uint64_t skipped_ = 0;
};

}  // namespace cuevane
