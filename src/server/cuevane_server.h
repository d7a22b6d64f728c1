#pragma once

#include "core/models/room_state.h"
#include "server/route_hook.h"

#include <QObject>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace cuevane {

class Clock;
class NetworkServer;
class StandardDirectories;

class ServerStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The viewer server as the GUI thread sees it. The network work runs on its own thread; this object only
// hands over immutable snapshots and never blocks on viewers.
class CuevaneServer : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kDefaultViewersPerAddress = 250;

    CuevaneServer(int port, const Clock& clock, const StandardDirectories* directories, QObject* parent = nullptr);
    ~CuevaneServer() override;

    // Listens on 0.0.0.0, moving up one port while the port is in use. Throws ServerStartError otherwise.
    void start();
    // Closes the listening socket and every connection at once; returns without waiting for the viewers.
    void stop();
    bool isRunning() const { return running_ != nullptr; }
    // Stopped, and every network thread it had has ended.
    bool isIdle() const { return !running_ && stopping_.empty(); }
    int port() const { return port_; }
    // The port it was asked to take (port() is the next free one after it when it was taken).
    int requestedPort() const { return requestedPort_; }
    QString viewerUrl() const;
    // The first non-loopback IPv4 address in the system's order, without preference, else "localhost".
    static QString getLocalIpAddress();
    static QString pickLocalIpAddress(const QList<struct InterfaceAddresses>& interfaces);

    // The current show state, read at start and on each change (it serves /api/status and new viewers).
    void setStateGetter(std::function<RoomStatePtr()> getter) { stateGetter_ = std::move(getter); }
    void updateState(const RoomStatePtr& state);
    // Pushes the state to every connected viewer.
    void notifyStateChange(const RoomStatePtr& state);

    // A hook that takes the requests under a prefix (remote control offers one); replaces the hook of the
    // same prefix. Kept across restarts of the server. Its jobs run on the GUI thread, and the changes they
    // make reach the viewers just after their answer has left.
    void setRouteHook(const std::string& prefix, RouteHook hook);

    // Whether viewers may have the compact protocol (taken at the next start; on by default).
    void setCompactProtocol(bool offered) { compactProtocol_ = offered; }

    // Viewers one address may hold (taken at the next start; never more than half of what fits).
    void setViewersPerAddress(size_t count) { viewersPerAddress_ = count; }

    size_t clientCount() const;
    int64_t lastBroadcastDurationUs() const;

signals:
    // Every network thread of this instance has ended (after stop()).
    void networkFinished();
    // Listening, on this port (the next one when the chosen one was taken).
    void started(int port);

private:
    void retire(NetworkServer* server);
    void runJob(uint64_t token, const std::function<void(HookReply)>& job);

    int port_;
    int requestedPort_;
    const Clock& clock_;
    const StandardDirectories* directories_;
    std::function<RoomStatePtr()> stateGetter_;
    std::vector<RouteHookEntry> routeHooks_;
    // While a hook's job runs, its changes wait here, so that its caller is answered before the
    // network thread fans the change out to every viewer.
    size_t viewersPerAddress_ = kDefaultViewersPerAddress;
    bool compactProtocol_ = true;
    bool holding_ = false;
    bool heldPush_ = false;
    RoomStatePtr held_;
    std::unique_ptr<NetworkServer> running_;
    uint64_t generation_ = 0;  // one more at every start
    std::vector<std::unique_ptr<NetworkServer>> stopping_;
};

}  // namespace cuevane
