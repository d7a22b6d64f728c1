/*
 * Declares the PackageInfo implementation that reads from QCoreApplication.
 */
#pragma once

#include "platform/package_info.h"

namespace cuevane {

class QtPackageInfo final : public PackageInfo {
public:
    QString appName() const override;
    QString version() const override;
};

}  // namespace cuevane
