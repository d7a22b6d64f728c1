/*
 * Declares the StandardDirectories implementation built on QStandardPaths.
 */
#pragma once

#include "platform/standard_directories.h"

namespace cuevane {

class QtStandardDirectories final : public StandardDirectories {
public:
    QString applicationSupportDirectory() const override;
};

}  // namespace cuevane
