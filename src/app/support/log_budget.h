#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

namespace cuevane {

// Bounds the log lines that one kind of outside source can cause, whatever its pattern (many connections,
// one request each, a flood of packets): a burst is allowed, then a steady rate; the lines left out are
// counted and said, with the kind, before the next line that is allowed. One owner thread per budget.
class LogBudget {
public:
    using Clock = std::chrono::steady_clock;
    LogBudget(QString kind, int burst, double perSecond) : kind_(std::move(kind)), burst_(burst), perSecond_(perSecond),
                                                           tokens_(burst) {}

    // Logs the line when the budget allows, after the count of the lines left out before it.
    void log(const QString& line, Clock::time_point now = Clock::now());
    // True when a line may be written now (the caller writes it); the count is said first.
    bool allow(Clock::time_point now = Clock::now());
    uint64_t skipped() const { return skipped_; }

private:
    QString kind_;
    int burst_;
    double perSecond_;
    double tokens_;
    Clock::time_point last_{};
    bool started_ = false;
    uint64_t skipped_ = 0;
};

}  // namespace cuevane
