#pragma once

#include "platform/wake_lock.h"

namespace cuevane {

// Keeps the screen awake through the session bus's screen-saver inhibition.
class DbusWakeLock final : public WakeLock {
public:
    void enable() override;
    bool enabled() const override { return cookie_ != 0; }

private:
    unsigned cookie_ = 0;
};

}  // namespace cuevane
