#pragma once

#ifdef __APPLE__

#include "platform/wake_lock.h"

#include <cstdint>

namespace cuevane {

// Keeps the display awake with a power-management assertion, released when the application ends.
class IOKitWakeLock final : public WakeLock {
public:
    ~IOKitWakeLock() override;
    void enable() override;
    bool enabled() const override { return assertion_ != 0; }

private:
    uint32_t assertion_ = 0;  // IOPMAssertionID
};

}  // namespace cuevane

#endif
