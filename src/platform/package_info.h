/*
 * Interface through which a host's plug-in gives the application's name and version.
 */
#pragma once

#include "platform/platform_plugin.h"

namespace cuevane {

class PackageInfo : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("package_info_plus"); }
    virtual QString appName() const = 0;
    virtual QString version() const = 0;
};

}  // namespace cuevane
