#include "support/log_budget.h"

#include "support/log.h"

#include <algorithm>

namespace cuevane {

bool LogBudget::allow(Clock::time_point now) {
    if (!started_) {
        started_ = true;
        last_ = now;
    }
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    if (elapsed > 0) {
        tokens_ = std::min<double>(burst_, tokens_ + elapsed * perSecond_);
        last_ = now;
    }
    if (tokens_ < 1) {
        ++skipped_;
        return false;
    }
    tokens_ -= 1;
    if (skipped_ > 0) {
        cuevane::log(QStringLiteral("Lignes de journal omises (%1): %2").arg(kind_).arg(skipped_));
        skipped_ = 0;
    }
    return true;
}

void LogBudget::log(const QString& line, Clock::time_point now) {
    if (allow(now)) cuevane::log(line);
}

}  // namespace cuevane
