#pragma once

#include "show/state/provider_container.h"

#include <QObject>
#include <memory>

namespace cuevane {

class AutomationService;
class MqttLink;
class RemoteControlService;
class RundownHistory;
class ShowMoves;
class ShowShortcuts;
class SoundAlerts;
class TimecodeChase;
class TransportJournal;

// The services the application starts itself, in one place and in this order, once the state holders
// exist (the show's controller, the app settings, the server holder):
//   1. the transport journal (a show left running by a crash is put back before anything else looks),
//   2. remote control (HTTP and OSC are answered whether or not a panel shows it),
//   3. the timecode chase (it acts only when turned on),
//   4. the sound alerts,
//   5. the rundown's undo history,
//   6. the rule for leaving a live timer, then the show's keys, which use it,
//   7. the link to an MQTT broker (it connects only when turned on),
//   8. the automations, which may publish on that link (they send only when turned on).
// Created by the root (CuevaneApp) before any screen; screens read them and call their operations, never
// own them. Released with the container, before the holders they watch.
class AppServices : public QObject {
    Q_OBJECT
public:
    explicit AppServices(ProviderContainer& container);
    ~AppServices() override;

    // None without a support directory to keep it in.
    TransportJournal* journal() const { return journal_.get(); }
    RemoteControlService& remoteControl() const { return remote_; }
    TimecodeChase& chase() const { return chase_; }
    SoundAlerts& soundAlerts() const { return *soundAlerts_; }
    RundownHistory& history() const { return *history_; }
    ShowMoves& moves() const { return *moves_; }
    ShowShortcuts& shortcuts() const { return *shortcuts_; }
    MqttLink& mqtt() const { return *mqtt_; }
    AutomationService& automations() const { return *automations_; }

private:
    std::unique_ptr<TransportJournal> journal_;
    RemoteControlService& remote_;
    TimecodeChase& chase_;
    std::unique_ptr<SoundAlerts> soundAlerts_;
    std::unique_ptr<RundownHistory> history_;
    std::unique_ptr<ShowMoves> moves_;
    std::unique_ptr<ShowShortcuts> shortcuts_;
    std::unique_ptr<MqttLink> mqtt_;
    std::unique_ptr<AutomationService> automations_;
};

extern const Provider<AppServices> appServicesProvider;

}  // namespace cuevane
