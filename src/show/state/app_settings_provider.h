/*
 * Holds the application's own settings as a value that is replaced rather than edited, and the
 * object that owns the current one. A change is described by filling in some fields of Changes;
 * copyWith returns a new value, and the notifier keeps it and sends changed with both the old and
 * the new value. One notifier is shared by those who read appSettingsProvider from the same
 * container.
 */
#pragma once

#include "show/state/provider_container.h"

#include <QObject>
#include <QString>
#include <optional>

namespace cuevane {

class Preferences;

class AppSettings {
public:
    AppSettings() = default;
    AppSettings(bool autoStartServer, std::optional<QString> selectedNetworkInterface,
                std::optional<QString> timecodeNetworkInterface)
        : autoStartServer_(autoStartServer),
          selectedNetworkInterface_(std::move(selectedNetworkInterface)),
          timecodeNetworkInterface_(std::move(timecodeNetworkInterface)) {}

    bool autoStartServer() const { return autoStartServer_; }
    const std::optional<QString>& selectedNetworkInterface() const { return selectedNetworkInterface_; }
    const std::optional<QString>& timecodeNetworkInterface() const { return timecodeNetworkInterface_; }

    // A field left empty keeps the present value.
    struct Changes {
        std::optional<bool> autoStartServer;
        std::optional<std::optional<QString>> selectedNetworkInterface;  // empty inner optional clears
        std::optional<std::optional<QString>> timecodeNetworkInterface;
    };
    AppSettings copyWith(Changes c) const;

private:
    bool autoStartServer_ = false;
    std::optional<QString> selectedNetworkInterface_;
    std::optional<QString> timecodeNetworkInterface_;
};

// Owner of the application's own settings, kept in the preferences store. Store first, then state.
class AppSettingsNotifier : public QObject {
    Q_OBJECT
public:
    explicit AppSettingsNotifier(Preferences& preferences, QObject* parent = nullptr);

    // The reference follows later changes; copy the value to compare across them.
    const AppSettings& state() const { return state_; }
    // True once the stored values have been read (or the read has failed).
    bool loaded() const { return loaded_; }

    // If the store refuses the value, the error is logged and the state stays unchanged.
    void setAutoStartServer(bool value);
    // std::nullopt removes the stored key and clears the choice.
    void setSelectedNetworkInterface(const std::optional<QString>& value);
    void setTimecodeNetworkInterface(const std::optional<QString>& value);

    void _loadSettings();

signals:
    void changed(const cuevane::AppSettings& previous, const cuevane::AppSettings& next);

private:
    void setState(AppSettings next);
    void setInterface(const QString& key, const std::optional<QString>& value, const QString& errorPrefix, bool timecode);

    Preferences& preferences_;
    AppSettings state_;
    bool loaded_ = false;
};

extern const Provider<AppSettingsNotifier> appSettingsProvider;

}  // namespace cuevane
