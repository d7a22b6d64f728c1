#pragma once

#include "core/models/room_state.h"
#include "server/http_types.h"

#include <functional>
#include <optional>
#include <string>

namespace cuevane {

// What a route hook makes of a request under its prefix, on the network thread: an answer there and then
// (a refusal, a reading of the state), or a job for the GUI thread whose answer the connection waits for.
// The server knows nothing of what is behind a hook (remote control is one).
// Answers a held request once, from the GUI thread; nothing happens if the server has stopped since.
using HookReply = std::function<void(HttpResponse)>;

struct HookRouting {
    std::optional<HttpResponse> answer;
    std::function<HttpResponse()> job;
    // A job that may answer later (a request held until something changes): called on the GUI thread with
    // the means to answer.
    std::function<void(HookReply)> heldJob;
};

// Called on the network thread with the request (headers and peer filled in), the current state and the
// time; must not block.
using RouteHook = std::function<HookRouting(const HttpRequest& request, const RoomState& state, int64_t nowMs)>;

struct RouteHookEntry {
    std::string prefix;
    RouteHook hook;
};

}  // namespace cuevane
