#pragma once

#include "platform/platform_plugin.h"

namespace cuevane {

class StandardDirectories : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("path_provider"); }
    // The per-user application support directory (not necessarily existing yet). Throws PlatformError.
    virtual QString applicationSupportDirectory() const = 0;
};

}  // namespace cuevane
