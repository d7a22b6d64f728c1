#pragma once

#include "core/models/room_state.h"
#include "server/http_router.h"
#include "server/route_hook.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace cuevane {

class Clock;

class ServerBindError : public std::runtime_error {
public:
    ServerBindError(const std::string& what, bool addressInUse) : std::runtime_error(what), addressInUse_(addressInUse) {}
    bool addressInUse() const { return addressInUse_; }

private:
    bool addressInUse_;
};

// The HTTP and WebSocket server on its own thread. One-shot: listen, run, stop, then it is thrown away.
// No header of ours includes Boost: everything network lives behind this pimpl.
class NetworkServer {
public:
    struct Config {
        HttpRouter::Pages pages;
        std::optional<std::string> hostedImagesDirectory;
        const Clock* clock = nullptr;
        RoomStatePtr initialState;
        // Viewers beyond this many are refused (503) so that the descriptors never run out.
        size_t maxViewers = 10000;
        // Viewers one address may hold (a relay or a NAT legitimately holds many); never more than half of
        // the viewers that fit, so that other addresses always get in.
        size_t maxViewersPerAddress = 250;
        // Memory all viewers together may hold in writes that wait for them and in unfinished incoming
        // messages; past it the viewer that has waited longest is closed.
        size_t heldBytesLimit = size_t{256} * 1024 * 1024;
        // Control frames (pings, pongs) a viewer may send in 10 s; a browser sends one pong per 30 s. Apart,
        // as many requests for a full state again (compact protocol; a page asks once per gap).
        uint64_t controlFramesPer10s = 30;
        // Dead WebSocket peers are found by pings; a peer that misses two in a row is closed.
        std::chrono::milliseconds pingInterval{30000};
        // Connections this server may hold at once; 0 works it out from the descriptor limit. Past it, the
        // oldest idle HTTP connection is closed to make room.
        size_t connectionLimit = 0;
        // An HTTP connection that makes no progress for this long (no request, no byte of a response
        // taken) is closed.
        std::chrono::milliseconds idleTimeout{30000};
        // Viewers that offer permessage-deflate get their messages compressed (once per message for all).
        bool offerDeflate = true;
        // Viewers that ask for the compact protocol (cuevane.v2) get it; off, every viewer gets whole states.
        bool offerCompactProtocol = true;
        // The time the log budgets count in (called on the network thread): the steady clock unless a test
        // moves it on instead of sleeping.
        std::function<std::chrono::steady_clock::time_point()> monotonicNow;
        // A route hook's job for the GUI thread. Called on the network thread; the answer comes back through
        // answerJob with the same token, at once or later.
        std::function<void(uint64_t token, std::function<void(HookReply)> job)> onJob;
    };

    explicit NetworkServer(Config config);
    ~NetworkServer();  // stops and joins if still running
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    // Binds 0.0.0.0:port on the calling thread; throws ServerBindError. Port 0 takes any free port.
    void listen(int port);
    int port() const;
    // Starts the network thread. onFinished runs on that thread once everything is closed.
    void run(std::function<void()> onFinished);

    // From the GUI thread, in commit order: the state served to new viewers and /api/status, and the
    // states pushed to every viewer.
    void setState(RoomStatePtr state);
    void broadcast(RoomStatePtr state);
    // From the GUI thread: the hooks that take the requests under their prefixes (remote control's, for
    // one); the answer to a hook's job.
    void setRouteHooks(std::vector<RouteHookEntry> hooks);
    void answerJob(uint64_t token, HttpResponse response);
    // A job's end in one hand-over: the state it committed, its answer if it has one yet, then the push of
    // that state to the viewers when `push`.
    void finishJob(uint64_t token, RoomStatePtr state, bool push, std::optional<HttpResponse> response);

    // Closes the listening socket (waiting at most a moment for it), then every connection; never joins.
    void stop();
    void join();

    size_t clientCount() const;
    // How long the network thread took to hand the last broadcast to every viewer (for measurements).
    int64_t lastBroadcastDurationUs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cuevane
