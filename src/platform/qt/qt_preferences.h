#pragma once

#include "platform/preferences.h"

namespace cuevane {

// QSettings("Cuevane", "Cuevane") in the native format; every write is flushed and checked.
class QtPreferences final : public Preferences {
public:
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<QString> getString(const QString& key) const override;
    void setBool(const QString& key, bool value) override;
    void setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
};

}  // namespace cuevane
