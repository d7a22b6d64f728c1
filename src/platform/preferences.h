#pragma once

#include "platform/platform_plugin.h"

#include <optional>

namespace cuevane {

// Key-value preferences store with boolean and text values. Every failure throws PlatformError,
// including a stored value of another type than the one asked for.
class Preferences : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("shared_preferences"); }
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

}  // namespace cuevane
