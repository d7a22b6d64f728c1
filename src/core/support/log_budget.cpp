#include "core/support/log_budget.h"

#include "core/support/log.h"

namespace cuevane {

bool LogBudget::allow(Clock::time_point now) {
    if (!limiter_.allow(now)) return false;
    if (const uint64_t skipped = limiter_.takeSkipped(); skipped > 0)
        cuevane::log(QStringLiteral("Lignes de journal omises (%1): %2").arg(kind_).arg(skipped));
    return true;
}

void LogBudget::log(const QString& line, Clock::time_point now) {
    if (allow(now)) cuevane::log(line);
}

}  // namespace cuevane
