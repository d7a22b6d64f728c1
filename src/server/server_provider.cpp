#include "server/server_provider.h"

#include "core/support/log.h"
#include "platform/platform_registry.h"
#include "platform/preferences.h"
#include "platform/standard_directories.h"
#include "show/state/room_state_provider.h"

namespace cuevane {

void ServerStatus::set(bool running) {
    if (running == value_) return;
    value_ = running;
    emit changed(running);
}

namespace {
const QString kServedPort = QStringLiteral("viewer_port");
}

ServerNotifier::ServerNotifier(RoomStateNotifier& room, const Clock& clock, const StandardDirectories* directories,
                               Preferences* preferences, QObject* parent)
    : QObject(parent), room_(room), clock_(clock), directories_(directories), preferences_(preferences) {
    if (preferences_) {
        try {
            bool ok = false;
            const int port = preferences_->getString(kServedPort).value_or(QString()).toInt(&ok);
            if (ok && port > 0 && port <= 65535) servedPort_ = port;
        } catch (const std::exception& e) {
            log("Préférence viewer_port illisible: " + QString::fromUtf8(e.what()));
        }
    }
    servers_.push_back(std::make_unique<CuevaneServer>(servedPort_, clock_, directories_));
    _setupServer(*servers_.back());
}

ServerNotifier::~ServerNotifier() = default;

void ServerNotifier::dropIdle() {
    // Every "Démarrer" makes an instance: the old ones would each keep a connection to the room's commits.
    if (servers_.size() <= 1) return;
    const CuevaneServer* current = servers_.back().get();
    std::erase_if(servers_, [current](const std::unique_ptr<CuevaneServer>& s) { return s.get() != current && s->isIdle(); });
}

// The screens keep the address they were given: the port is kept for the next start, and a start elsewhere
// is said (the screens opened on the old port no longer see the show).
void ServerNotifier::onStarted(int requested, int port) {
    if (port == servedPort_) return;
    const int from = servedPort_;
    log(QStringLiteral("Serveur: les écrans changent d'adresse, port %1 → %2").arg(from).arg(port));
    servedPort_ = port;
    if (preferences_) {
        try {
            // 8080 is the default: a default run leaves the preferences as they were.
            if (port == 8080) preferences_->remove(kServedPort);
            else preferences_->setString(kServedPort, QString::number(port));
        } catch (const std::exception& e) {
            log("Préférence viewer_port non sauvegardée: " + QString::fromUtf8(e.what()));
        }
    }
    // The operator's own choice of port is no surprise; a port taken by another program is.
    if (port == requested) return;
    portChange_ = std::pair{requested, port};
    emit addressChanged(requested, port);
}

CuevaneServer& ServerNotifier::createServer(int port) {
    servers_.push_back(std::make_unique<CuevaneServer>(port, clock_, directories_));
    dropIdle();
    CuevaneServer& server = *servers_.back();
    _setupServer(server);
    emit changed(&server);
    return server;
}

void ServerNotifier::setViewersPerAddress(size_t count) {
    viewersPerAddress_ = count;
    for (auto& server : servers_) server->setViewersPerAddress(count);
}

void ServerNotifier::_setupServer(CuevaneServer& server) {
    server.setViewersPerAddress(viewersPerAddress_);
    connect(&server, &CuevaneServer::started, this, [this, &server](int port) { onStarted(server.requestedPort(), port); });
    // One whose threads end after a newer one was made goes then, once its signal has returned.
    connect(&server, &CuevaneServer::networkFinished, this,
            [this] { QMetaObject::invokeMethod(this, &ServerNotifier::dropIdle, Qt::QueuedConnection); });
    server.setStateGetter([room = &room_] { return room->statePtr(); });
    connect(&room_, &RoomStateNotifier::committed, &server, [&server](const RoomStatePtr& previous, const RoomStatePtr& next) {
        if (!server.isRunning()) return;
        if (shouldPush(previous.get(), *next)) server.notifyStateChange(next);
        else server.updateState(next);
    });
}

bool ServerNotifier::shouldPush(const RoomState* previous, const RoomState& next) {
    if (!previous) return true;
    const RoomState& p = *previous;
    return p.currentId() != next.currentId() || p.transport().running() != next.transport().running() ||
           p.transport().startedAt() != next.transport().startedAt() || p.message() != next.message() ||
           p.blackout() != next.blackout() || p.autoAdvance() != next.autoAdvance() ||
           p.customization() != next.customization() || p.timers().size() != next.timers().size() ||
           p.countOvertime() != next.countOvertime() || p.plannedStart() != next.plannedStart() ||
           p.startsAt() != next.startsAt() ||
           // Time added to or taken from a paused timer: the stage would show the old time until the next start.
           (!next.transport().running() && p.transport().remainingMs() != next.transport().remainingMs());
}

const Provider<ServerStatus> serverStatusProvider{[](ProviderContainer&) { return std::make_unique<ServerStatus>(); }};

const Provider<ServerNotifier> serverProvider{[](ProviderContainer& c) {
    auto notifier = std::make_unique<ServerNotifier>(c.read(roomStateProvider), c.platform().clock(),
                                                     c.platform().find<StandardDirectories>(), c.platform().find<Preferences>());
    // A relay or a NAT in front of many screens may need more than the default: a preference, digits only.
    if (const Preferences* preferences = c.platform().find<Preferences>()) {
        try {
            bool ok = false;
            const int count = preferences->getString(QStringLiteral("max_viewers_per_address")).value_or(QString()).toInt(&ok);
            if (ok && count >= 1) notifier->setViewersPerAddress(size_t(count));
        } catch (const std::exception& e) {
            log("Préférence max_viewers_per_address illisible: " + QString::fromUtf8(e.what()));
        }
    }
    return notifier;
}};

}  // namespace cuevane
