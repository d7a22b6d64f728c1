#pragma once

#include <cstdint>

namespace cuevane {

// The present instant. Whole milliseconds since the Unix epoch (microseconds divided by 1000, rounded down).
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowUs() const = 0;
    int64_t nowMs() const;
};

class SystemClock final : public Clock {
public:
    int64_t nowUs() const override;
};

}  // namespace cuevane
