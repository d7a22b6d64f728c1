#pragma once

#include "platform/platform_plugin.h"

namespace cuevane {

class WakeLock : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("wakelock"); }
    // Keeps the display awake while the application runs. Throws PlatformError when the system refuses.
    virtual void enable() = 0;
    virtual bool enabled() const = 0;
};

}  // namespace cuevane
