/*
 * Builds the console's long-lived services and makes the few links between them. Most of the work
 * is in the constructor's initializer list, where members are built in the order the class
 * declares them, so a later service can be given an earlier one. Remote control and the timecode
 * chase are read from their own providers and kept as references, while the others are owned here.
 * The constructor's body then lets the automations publish through the MQTT link, and keeps that
 * link's own address in step with the server and the settings.
 */
#include "console/app_services.h"

#include "automations/automation_service.h"
#include "mqtt/mqtt_link.h"
#include "platform/platform_registry.h"
#include "platform/preferences.h"
#include "platform/sound_player.h"
#include "platform/standard_directories.h"
#include "remote/remote_control_service.h"
#include "server/network_interface_service.h"
#include "server/server_provider.h"
#include "show/rules/rundown_history.h"
#include "show/rules/show_moves.h"
#include "show/rules/show_shortcuts.h"
#include "show/rules/sound_alerts.h"
#include "show/state/app_settings_provider.h"
#include "show/state/room_state_provider.h"
#include "show/storage/transport_journal.h"
#include "timecode/timecode_chase.h"

namespace cuevane {

namespace {
// The state holders first: the services below watch them.
RoomStateNotifier& holders(ProviderContainer& c) {
    RoomStateNotifier& room = c.read(roomStateProvider);
    // The results of these two reads are dropped: they are made so that the holders exist before
    // any service does.
    c.read(appSettingsProvider);
    c.read(serverProvider);
    return room;
}
}  // namespace

// Declaration order in the class counts twice: shortcuts_ takes a reference to moves_, which must
// already exist, and destruction runs in reverse, so journal_ goes last of the members.
AppServices::AppServices(ProviderContainer& c)
    : journal_([&c]() -> std::unique_ptr<TransportJournal> {
          // This runs inside the first member's initializer because nothing in the constructor's
          // body could come before the members.
          RoomStateNotifier& room = holders(c);
          const auto* directories = c.platform().find<StandardDirectories>();
          if (!directories) return nullptr;
          return std::make_unique<TransportJournal>(room, c.platform().clock(), directories->applicationSupportDirectory());
      }()),
      remote_(c.read(remoteControlProvider)),
      chase_(c.read(timecodeChaseProvider)),
      soundAlerts_(std::make_unique<SoundAlerts>(c.read(roomStateProvider), c.platform().clock(),
                                                 c.platform().find<SoundPlayer>(), c.platform().find<Preferences>())),
      history_(std::make_unique<RundownHistory>(c.read(roomStateProvider))),
      moves_(std::make_unique<ShowMoves>(c.read(roomStateProvider), c.platform().clock())),
      shortcuts_(std::make_unique<ShowShortcuts>(c.read(roomStateProvider), *moves_)),
      mqtt_(std::make_unique<MqttLink>(c.read(roomStateProvider), c.platform().find<Preferences>(),
                                       c.platform().find<StandardDirectories>(), c.platform().clock())),
      automations_(std::make_unique<AutomationService>(
          c.read(roomStateProvider), c.platform().clock(),
          c.platform().find<StandardDirectories>() ? c.platform().find<StandardDirectories>()->applicationSupportDirectory()
                                                   : QString())) {
    // The raw pointer stays valid for the automations because mqtt_ is declared before
    // automations_ and so is destroyed after it.
    automations_->setMqttPublisher(
        [link = mqtt_.get()](const QString& topic, const QByteArray& payload) { return link->publishEvent(topic, payload); });
    // Where this post's viewers connect, for a standby to publish: once its server runs, on the port it
    // listens on (the next one when the chosen one was taken); nothing while it does not run.
    auto ownAddress = [this, &c] {
        if (!c.read(serverStatusProvider).value()) return mqtt_->setOwnAddress(QString());
        const QString host =
            NetworkInterfaceService::shareAddress(c.read(appSettingsProvider).state().selectedNetworkInterface());
        mqtt_->setOwnAddress(QStringLiteral("%1:%2").arg(host).arg(c.read(serverProvider).state().port()));
    };
    // Either source can change the address: the server starting or stopping, or another network
    // interface being chosen.
    connect(&c.read(serverStatusProvider), &ServerStatus::changed, this, ownAddress);
    connect(&c.read(appSettingsProvider), &AppSettingsNotifier::changed, this, ownAddress);
    // The signals tell only of later changes, so the present state is applied once here.
    ownAddress();
}

// The journal's end is a clean exit: it goes before the holders it watches.
AppServices::~AppServices() = default;

const Provider<AppServices> appServicesProvider{[](ProviderContainer& c) { return std::make_unique<AppServices>(c); }};

}  // namespace cuevane
