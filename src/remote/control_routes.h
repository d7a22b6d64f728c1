#pragma once

#include "core/models/room_state.h"
#include "remote/control_command.h"
#include "server/http_types.h"
#include "server/route_hook.h"

#include <optional>
#include <string>

namespace cuevane {

// Whether remote control is on, and the key a request must carry (header X-Cuevane-Key or ?key=).
struct RemoteAccess {
    bool enabled = false;
    std::string key;
};

// What to do with a request under "/api/control/": an answer the network thread gives itself (a refusal,
// the button feedback), or a command to run on the GUI thread.
struct ControlRouting {
    std::optional<HttpResponse> answer;
    std::optional<ControlCommand> command;
};

class ControlRoutes {
public:
    static constexpr std::string_view kPrefix = "/api/control/";
    // The server's hook for kPrefix: refusals and the feedback answered on the network thread; a command
    // handed to `run` on the GUI thread (which answers it).
    using Runner = std::function<HttpResponse(const ControlCommand& command, const QString& peer)>;
    static RouteHook hook(RemoteAccess access, Runner run);
    static bool isControlPath(const HttpRequest& request);
    static ControlRouting route(const HttpRequest& request, const RemoteAccess& access, const RoomState& state, int64_t nowMs);
    // {"title": …, "display": "mm:ss", "color": "green"|"orange"|"red", "running": …}: what a button shows.
    static std::string feedback(const RoomState& state, int64_t nowMs);
    static HttpResponse json(int status, std::string body);
    // 200 with the show's state as the server has it when the answer leaves (what a command answers).
    static HttpResponse stateAnswer();
    static HttpResponse error(int status, const QString& message);
};

}  // namespace cuevane
