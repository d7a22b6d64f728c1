/*
 * Reads the system's wall clock in microseconds and derives milliseconds from it.
 */
#include "platform/clock.h"

#include <chrono>

namespace cuevane {

int64_t Clock::nowMs() const {
    const int64_t us = nowUs();
    // Plain division would round negatives towards zero: -1 µs must give -1 ms, and -1001 µs gives
    // -2.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

int64_t SystemClock::nowUs() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace cuevane
