#pragma once

#include "core/models/room_state.h"
#include "server/route_hook.h"

#include <QObject>
#include <QTimer>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cuevane {

class Clock;

// Every show on the broker at a glance, for the page /salles of a relay that follows them all. The page
// asks /api/salles?v=<version>: a request for the version it already has is held until something changes
// (or 25 s pass), so that nothing is sent while nothing happens.
class RoomsOverview : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMaxShows = 200;
    static constexpr size_t kMaxWaiting = 500;
    // Held requests per address: a few pages per screen; past it the answer comes at once (and the page
    // waits before asking again), so that one address cannot fill the relay.
    static constexpr size_t kMaxWaitingPerAddress = 8;
    // A show offline and silent this long is forgotten; a new show takes the place of the one silent longest.
    static constexpr int64_t kForgetAfterMs = int64_t{30} * 60 * 1000;
    static constexpr int kHoldMs = 25000;

    explicit RoomsOverview(const Clock& clock, QObject* parent = nullptr);

    // False when the show is new and the kMaxShows shown are all online or heard within kForgetAfterMs.
    bool setState(const QString& show, const RoomStatePtr& state);
    bool setOnline(const QString& show, bool online);

    // {"version":n,"utc_now":…,"salles":[{"nom":…,"online":…,…}]}, in the order of the names.
    std::string json() const;
    // The hook for "/salles" and "/api/salles".
    RouteHook hook();

private:
    struct Room {
        RoomStatePtr state;
        std::optional<bool> online;
        int64_t heardAt = 0;
    };
    struct Waiter {
        HookReply reply;
        int64_t since;
        std::string peer;
    };
    // The room of `show`, made when there is room for it; none otherwise.
    Room* roomFor(const QString& show);
    void changed();
    void answer(const HookReply& reply) const;
    void hold(uint64_t known, const std::string& peer, HookReply reply);
    void expire();

    const Clock& clock_;
    std::map<QString, Room> rooms_;
    uint64_t version_ = 1;
    std::vector<Waiter> waiting_;
    QTimer expiry_;
};

}  // namespace cuevane
