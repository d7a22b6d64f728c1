#pragma once

#include "core/support/json.h"

#include <QString>
#include <functional>
#include <stdexcept>

namespace cuevane {

// A named channel whose native side the host may provide. Without a handler a call fails as not implemented.
class MissingPluginException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MethodChannel {
public:
    using Handler = std::function<Json(const QString& method, const Json& arguments)>;

    explicit MethodChannel(QString name) : name_(std::move(name)) {}
    // Throws MissingPluginException when no handler is registered, or what the handler throws.
    Json invokeMethod(const QString& method, const Json& arguments = nullptr) const;

    static void setHandler(const QString& channel, const Handler& handler);

private:
    QString name_;
};

}  // namespace cuevane
