#pragma once

#include "core/models/room_state.h"
#include "server/cuevane_server.h"
#include "show/state/provider_container.h"

#include <QObject>
#include <memory>
#include <vector>

namespace cuevane {

class Clock;
class Preferences;
class RoomStateNotifier;
class StandardDirectories;

// Whether the server runs, as last reported by whoever started or stopped it.
class ServerStatus : public QObject {
    Q_OBJECT
public:
    bool value() const { return value_; }
    void set(bool running);
signals:
    void changed(bool running);

private:
    bool value_ = false;
};

// Owns the current server instance, feeds it the show state and pushes the changes viewers must see.
class ServerNotifier : public QObject {
    Q_OBJECT
public:
    // preferences: where the port the screens last used is kept (none: 8080 at every start).
    ServerNotifier(RoomStateNotifier& room, const Clock& clock, const StandardDirectories* directories,
                   Preferences* preferences = nullptr, QObject* parent = nullptr);
    ~ServerNotifier() override;

    CuevaneServer& state() const { return *servers_.back(); }
    // A fresh instance with its own hub. The previous ones are let go once stopped and their network
    // threads have ended (a reference to one is good until the next createServer).
    CuevaneServer& createServer(int port);
    void _setupServer(CuevaneServer& server);

    // The port to start on: the one the screens used last (kept when it was not 8080), 8080 otherwise.
    int preferredPort() const { return servedPort_; }
    // The screens' address changed at the last start (the port asked for was taken): asked, had.
    std::optional<std::pair<int, int>> portChange() const { return portChange_; }

    // Viewers one address may hold, for this server and the next ones.
    void setViewersPerAddress(size_t count);

    // Instances kept: the current one and those whose network threads are still ending.
    size_t instanceCount() const { return servers_.size(); }

    // The change filter: does this change reach the viewers?
    static bool shouldPush(const RoomState* previous, const RoomState& next);

signals:
    void changed(cuevane::CuevaneServer* server);
    // A server started on another port than it was asked to take (that one was taken): the screens' address
    // changed.
    void addressChanged(int askedPort, int port);

private:
    void dropIdle();
    void onStarted(int requested, int port);
    RoomStateNotifier& room_;
    const Clock& clock_;
    const StandardDirectories* directories_;
    std::vector<std::unique_ptr<CuevaneServer>> servers_;
    size_t viewersPerAddress_ = CuevaneServer::kDefaultViewersPerAddress;
    Preferences* preferences_;
    int servedPort_ = 8080;
    std::optional<std::pair<int, int>> portChange_;
};

extern const Provider<ServerStatus> serverStatusProvider;
extern const Provider<ServerNotifier> serverProvider;

}  // namespace cuevane
