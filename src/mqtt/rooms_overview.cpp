/*
 * Keeps the last state and online flag of each show and serves them as a web page and as JSON.
 * setState and setOnline find or make the show's room, and a change raises the version and answers
 * the requests being held. A request that already has the current version waits for the next
 * change or for a time limit, which a timer checks each second. Nothing here takes a lock, so the
 * setters and the held requests must run on the object's own thread.
 */
#include "mqtt/rooms_overview.h"

#include "core/support/json.h"
#include "platform/clock.h"
#include "server/pages.h"
#include "show/display/schedule.h"

#include <QPointer>
#include <algorithm>

namespace cuevane {

namespace {
// "no-store" keeps a cache from answering a later poll with an old body. The body is a shared
// pointer so that one text can serve many replies.
HttpResponse text(int status, const char* type, std::shared_ptr<const std::string> body) {
    HttpResponse r;
    r.status = status;
    r.setHeader("Content-Type", type);
    r.setHeader("Cache-Control", "no-store");
    r.body = std::move(body);
    return r;
}

// The version the page has, from "?v=<digits>"; 0 (none) otherwise.
uint64_t knownVersion(const std::string& target) {
    const size_t at = target.find("v=");
    // "v=" must open a parameter: "?v=12" gives 12, while "?rev=3" gives 0 because an "e" stands
    // before the "v".
    if (at == std::string::npos || (at > 0 && target[at - 1] != '?' && target[at - 1] != '&')) return 0;
    uint64_t v = 0;
    // Reads at most 18 digits, which always fit in 64 bits, so a long number cannot overflow.
    for (size_t i = at + 2; i < target.size() && i < at + 20 && target[i] >= '0' && target[i] <= '9'; ++i)
        v = v * 10 + static_cast<uint64_t>(target[i] - '0');
    return v;
}

Json roomJson(const QString& name, const RoomStatePtr& state, const std::optional<bool>& online, int64_t now) {
    Json j = Json::object();
    j["nom"] = toJson(name);
    j["online"] = online.value_or(false);
    // A show known only by its online message has just a name and that flag, so readers must
    // expect the other fields to be absent.
    if (!state) return j;
    j["blackout"] = state->blackout();
    j["count_overtime"] = state->countOvertime();
    j["transport"] = state->transport().toJson();
    if (const Cuevane* current = state->currentTimer()) {
        j["title"] = toJson(current->title());
        j["speaker"] = toJson(current->speaker());
        j["duration_ms"] = current->durationMs();
        j["warn_yellow_ms"] = current->warnYellowMs();
        j["warn_red_ms"] = current->warnRedMs();
    }
    const Schedule schedule = computeSchedule(*state, now);
    if (schedule.inUse && schedule.offsetMs) {
        j["offset_ms"] = *schedule.offsetMs;
        // Paused, stopped or past zero, the projected end moves on with the clock.
        const auto& t = state->transport();
        j["offset_moves"] = !t.running() || t.signedRemainingAt(now) <= 0;
    }
    return j;
}
}  // namespace

RoomsOverview::RoomsOverview(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    expiry_.setInterval(1000);
    connect(&expiry_, &QTimer::timeout, this, &RoomsOverview::expire);
}

RoomsOverview::Room* RoomsOverview::roomFor(const QString& show) {
    // Returns the show's room, making it if needed, or null when the table is full and no room may
    // go. Do not keep the pointer: a later call can erase the room.
    const int64_t now = clock_.nowMs();
    if (auto it = rooms_.find(show); it != rooms_.end()) {
        it->second.heardAt = now;
        return &it->second;
    }
    if (rooms_.size() >= kMaxShows) {
        // Shows that ended long ago give way: the one offline and silent the longest.
        auto oldest = rooms_.end();
        // A room marked online is never removed, however long it has been silent; one whose online
        // flag is unknown can be, after kForgetAfterMs.
        for (auto it = rooms_.begin(); it != rooms_.end(); ++it)
            if (it->second.online != true && now - it->second.heardAt >= kForgetAfterMs &&
                (oldest == rooms_.end() || it->second.heardAt < oldest->second.heardAt))
                oldest = it;
        if (oldest == rooms_.end()) return nullptr;
        rooms_.erase(oldest);
    }
    Room& room = rooms_[show];
    room.heardAt = now;
    return &room;
}

bool RoomsOverview::setState(const QString& show, const RoomStatePtr& state) {
    Room* room = roomFor(show);
    if (!room) return false;
    room->state = state;
    changed();
    return true;
}

bool RoomsOverview::setOnline(const QString& show, bool online) {
    Room* room = roomFor(show);
    if (!room) return false;
    // A repeated value succeeds without a new version, so waiting pages are not woken for nothing.
    // roomFor() has still renewed the time the show was last heard.
    if (room->online == online) return true;
    room->online = online;
    changed();
    return true;
}

std::string RoomsOverview::json() const {
    // One time is used for every room, so their schedules are computed for the same instant as
    // "utc_now".
    const int64_t now = clock_.nowMs();
    Json rooms = Json::array();
    for (const auto& [name, room] : rooms_) rooms.push_back(roomJson(name, room.state, room.online, now));
    Json j = Json::object();
    j["version"] = version_;
    j["utc_now"] = now;
    j["salles"] = std::move(rooms);
    return dumpCompact(j);
}

void RoomsOverview::answer(const HookReply& reply) const {
    reply(text(200, "application/json", std::make_shared<const std::string>(json())));
}

void RoomsOverview::changed() {
    // Raised before the JSON is built, so the pages receive the new version along with the new
    // content.
    ++version_;
    if (waiting_.empty()) return;
    // One text for every page waiting.
    const auto body = std::make_shared<const std::string>(json());
    // The list is emptied before the replies are called, so each waiting page is answered once.
    for (const Waiter& w : std::exchange(waiting_, {})) w.reply(text(200, "application/json", body));
    expiry_.stop();
}

void RoomsOverview::hold(uint64_t known, const std::string& peer, HookReply reply) {
    // Any difference is answered at once, not only an older version: at version 8, both 7 and 9
    // get the JSON and only 8 waits. When too many are waiting, the request also gets an immediate
    // answer instead of an error.
    if (known != version_ || waiting_.size() >= kMaxWaiting) return answer(reply);
    const auto fromPeer = std::count_if(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.peer == peer; });
    if (size_t(fromPeer) >= kMaxWaitingPerAddress) return answer(reply);
    // The reply is moved away here, so the immediate answers above have to come first.
    waiting_.push_back({std::move(reply), clock_.nowMs(), peer});
    if (!expiry_.isActive()) expiry_.start();
}

void RoomsOverview::expire() {
    const int64_t now = clock_.nowMs();
    std::vector<Waiter> due;
    // Due waiters are moved out and answered only after the list has been tidied. They get the
    // current JSON with its version unchanged.
    std::erase_if(waiting_, [&](Waiter& w) {
        if (now - w.since < kHoldMs) return false;
        due.push_back(std::move(w));
        return true;
    });
    for (const Waiter& w : due) answer(w.reply);
    if (waiting_.empty()) expiry_.stop();
}

RouteHook RoomsOverview::hook() {
    // The hook may outlive this object. The pointer then turns null, and a held request gets a 503
    // instead of reaching a destroyed overview.
    QPointer<RoomsOverview> self(this);
    return [self](const HttpRequest& request, const RoomState&, int64_t) {
        HookRouting out;
        if (request.method != "GET" && request.method != "HEAD") {
            out.answer = text(405, "text/plain; charset=utf-8", std::make_shared<const std::string>("Method Not Allowed"));
        } else if (request.path() == "/salles") {
            out.answer = text(200, "text/html; charset=utf-8", roomsPage());
        } else if (request.path() == "/api/salles") {
            const uint64_t known = knownVersion(request.target);
            // The peer's address is copied because the job may run after the request is gone.
            out.heldJob = [self, known, peer = request.peer](HookReply reply) {
                if (self) self->hold(known, peer, std::move(reply));
                else reply(text(503, "text/plain; charset=utf-8", std::make_shared<const std::string>("Service Unavailable")));
            };
        } else {
            out.answer = text(404, "text/plain; charset=utf-8", std::make_shared<const std::string>("Route not found"));
        }
        return out;
    };
}

}  // namespace cuevane
