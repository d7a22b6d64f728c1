#pragma once

#include "core/support/rate_limiter.h"

#include <QString>
#include <chrono>
#include <cstdint>

namespace cuevane {

// Bounds the log lines that one kind of outside source can cause, whatever its pattern (many connections,
// one request each, a flood of packets): a burst is allowed, then a steady rate; the lines left out are
// counted and said, with the kind, before the next line that is allowed.
class LogBudget {
public:
    using Clock = RateLimiter::Clock;
    LogBudget(QString kind, int burst, double perSecond) : kind_(std::move(kind)), limiter_(burst, perSecond) {}

    // Logs the line when the budget allows, after the count of the lines left out before it.
    void log(const QString& line, Clock::time_point now = Clock::now());
    // True when a line may be written now (the caller writes it); the count is said first.
    bool allow(Clock::time_point now = Clock::now());
    uint64_t skipped() const { return limiter_.skipped(); }

private:
    QString kind_;
    RateLimiter limiter_;
};

}  // namespace cuevane
