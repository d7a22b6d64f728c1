/*
 * Reads the application's settings from the preferences store, keeps them in memory as one value
 * and writes changes back. Each setter goes to the store first and then through setState, which
 * announces the old and new values; a store that throws on the write leaves the state as it was
 * and the error in the log. The first read is queued by the constructor, so until it runs the
 * state holds the defaults.
 */
#include "show/state/app_settings_provider.h"

#include "core/support/log.h"
#include "platform/platform_registry.h"
#include "platform/preferences.h"

namespace cuevane {

namespace {
const QString kAutoStart = QStringLiteral("auto_start_server");
const QString kSelected = QStringLiteral("selected_network_interface");
const QString kTimecode = QStringLiteral("timecode_network_interface");
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }
}  // namespace

// For the interfaces the outer optional says whether to change and the inner one holds the new
// value, so an engaged outer with nothing inside clears.
AppSettings AppSettings::copyWith(Changes c) const {
    return AppSettings(c.autoStartServer.value_or(autoStartServer_),
                       c.selectedNetworkInterface ? *c.selectedNetworkInterface : selectedNetworkInterface_,
                       c.timecodeNetworkInterface ? *c.timecodeNetworkInterface : timecodeNetworkInterface_);
}

AppSettingsNotifier::AppSettingsNotifier(Preferences& preferences, QObject* parent) : QObject(parent), preferences_(preferences) {
    // Queued so that listeners connected right after construction still receive the first changed
    // signal.
    QMetaObject::invokeMethod(
        this, [this] { _loadSettings(); }, Qt::QueuedConnection);
}

void AppSettingsNotifier::setState(AppSettings next) {
    const AppSettings previous = state_;
    state_ = std::move(next);
    emit changed(previous, state_);
}

void AppSettingsNotifier::_loadSettings() {
    try {
        const bool autoStart = preferences_.getBool(kAutoStart).value_or(false);
        auto selected = preferences_.getString(kSelected);
        auto timecode = preferences_.getString(kTimecode);
        log(QStringLiteral("AppSettings: Chargement des paramètres"));
        log("  - auto_start_server: " + boolText(autoStart));
        // Set before setState, so that a handler of changed already finds loaded() true.
        loaded_ = true;
        setState(AppSettings(autoStart, std::move(selected), std::move(timecode)));
        log("AppSettings: État final = autoStartServer: " + boolText(state_.autoStartServer()));
    } catch (const std::exception& e) {
        // A failed read counts as loaded: the defaults stay, and no changed signal is sent.
        loaded_ = true;
        log("Erreur lors du chargement des paramètres: " + errorText(e));
    }
}

void AppSettingsNotifier::setAutoStartServer(bool value) {
    log("AppSettings: Sauvegarde auto_start_server = " + boolText(value));
    try {
        preferences_.setBool(kAutoStart, value);
        setState(state_.copyWith({.autoStartServer = value}));
        log("AppSettings: Sauvegardé avec succès, état = " + boolText(state_.autoStartServer()));
        // Read back for the log alone; the state does not depend on it.
        const auto readBack = preferences_.getBool(kAutoStart);
        log("AppSettings: Vérification = " + (readBack ? boolText(*readBack) : QStringLiteral("null")));
    } catch (const std::exception& e) {
        log("Erreur lors de la sauvegarde du paramètre auto_start_server: " + errorText(e));
    }
}

void AppSettingsNotifier::setInterface(const QString& key, const std::optional<QString>& value, const QString& errorPrefix,
                                       bool timecode) {
    try {
        if (value) preferences_.setString(key, *value);
        else preferences_.remove(key);
        // An empty value still sets the outer optional, so copyWith clears the interface instead
        // of keeping the old one.
        if (timecode) setState(state_.copyWith({.timecodeNetworkInterface = value}));
        else setState(state_.copyWith({.selectedNetworkInterface = value}));
    } catch (const std::exception& e) {
        log(errorPrefix + errorText(e));
    }
}

void AppSettingsNotifier::setSelectedNetworkInterface(const std::optional<QString>& value) {
    setInterface(kSelected, value, QStringLiteral("Erreur lors de la sauvegarde de l'interface réseau: "), false);
}

void AppSettingsNotifier::setTimecodeNetworkInterface(const std::optional<QString>& value) {
    setInterface(kTimecode, value, QStringLiteral("Erreur lors de la sauvegarde de l'interface timecode: "), true);
}

// Built on the first read from the container, with the Preferences of its platform.
const Provider<AppSettingsNotifier> appSettingsProvider{
    [](ProviderContainer& c) { return std::make_unique<AppSettingsNotifier>(c.platform().get<Preferences>()); }};

}  // namespace cuevane
