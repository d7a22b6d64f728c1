#pragma once

#include <QString>
#include <stdexcept>

namespace cuevane {

// A platform service that the host registers and the application binds at start.
class PlatformPlugin {
public:
    virtual ~PlatformPlugin() = default;
    virtual QString pluginName() const = 0;
};

class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace cuevane
