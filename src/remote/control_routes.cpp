/*
 * Answers control requests or turns them into commands. route() checks the method, whether control
 * is enabled, the key and then the action; the first check to fail decides the refusal. Its result
 * holds either an answer or a command, never both. hook() wraps this for the server: answers go
 * back directly, while a command is packed into a job that calls the runner.
 */
#include "remote/control_routes.h"
#include "core/support/json.h"

#include "remote/http_control.h"
#include "show/display/schedule.h"
#include "show/display/show_display.h"

#include <QUrlQuery>

namespace cuevane {

// A path shorter than the prefix simply compares as different; starting at position 0 cannot
// throw.
bool ControlRoutes::isControlPath(const HttpRequest& request) { return request.path().compare(0, kPrefix.size(), kPrefix) == 0; }

// Uses json() for the status and headers, then drops the body and sets stateBody to ask for the
// state instead.
HttpResponse ControlRoutes::stateAnswer() {
    HttpResponse r = json(200, {});
    r.body.reset();
    r.stateBody = true;
    return r;
}

HttpResponse ControlRoutes::json(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.setHeader("Content-Type", "application/json");
    // Lets a web page from another origin read the answer; no-store below keeps a polling panel
    // from being shown an old one.
    r.setHeader("Access-Control-Allow-Origin", "*");
    r.setHeader("Cache-Control", "no-store");
    r.body = std::make_shared<const std::string>(std::move(body));
    return r;
}

HttpResponse ControlRoutes::error(int status, const QString& message) {
    Json j = Json::object();
    j["error"] = message.toStdString();
    return json(status, dumpCompact(j));
}

std::string ControlRoutes::feedback(const RoomState& state, int64_t nowMs) {
    const Cuevane* current = state.currentTimer();
    const int64_t remaining = state.remainingAt(nowMs);
    // Indexed by the numeric value of timeColorFor(), so this order must match that enum's.
    static const char* const colours[] = {"green", "orange", "red"};
    Json j = Json::object();
    j["title"] = current ? current->title().toStdString() : std::string();
    // Time past the end is shown as a positive amount: -5000 gives "+" and the countdown text for
    // 5000.
    j["display"] = (remaining < 0 ? "+" + formatCountdown(-remaining) : formatCountdown(remaining)).toStdString();
    j["color"] = colours[static_cast<int>(timeColorFor(current, remaining))];
    j["running"] = state.transport().running();
    // The schedule, only while it is in use (a button panel that ignores them sees what it always saw).
    const Schedule schedule = computeSchedule(state, nowMs);
    if (state.countOvertime()) j["overtime_ms"] = schedule.overtimeMs;
    if (schedule.inUse) {
        // Tests whether there is an offset, not its value, so an offset of 0 is still sent.
        if (schedule.offsetMs) j["offset_ms"] = *schedule.offsetMs;  // above 0 late, below 0 early
        if (schedule.offsetMs) j["offset_text"] = offsetText(*schedule.offsetMs).toStdString();
        if (schedule.projectedEnd) j["projected_end"] = localClockText(*schedule.projectedEnd).toStdString();
        if (schedule.plannedEnd) j["planned_end"] = localClockText(*schedule.plannedEnd).toStdString();
    }
    return dumpCompact(j);
}

ControlRouting ControlRoutes::route(const HttpRequest& request, const RemoteAccess& access, const RoomState& state,
                                    int64_t nowMs) {
    ControlRouting r;
    if (request.method != "GET" && request.method != "POST") {
        r.answer = error(405, QStringLiteral("méthode non prise en charge : GET ou POST"));
        r.answer->setHeader("Allow", "GET, POST");
        return r;
    }
    // Comes before the key check, so a disabled remote control answers 503 whatever the key.
    if (!access.enabled) {
        r.answer = error(503, QStringLiteral("contrôle à distance désactivé"));
        return r;
    }
    const std::string path = request.path();
    const auto question = request.target.find('?');
    const std::string query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    std::string key = request.header("X-Cuevane-Key");
    // The query is read only when the header is missing or empty; a wrong header is not made good
    // by a right ?key=.
    if (key.empty()) {
        const QUrlQuery q(QString::fromStdString(query));
        // A '+' in the key stays a '+' here, unlike in the command parameters, where
        // parseHttpControl() reads it as a blank.
        key = q.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded).toStdString();
    }
    if (!keysMatch(key, access.key)) {
        r.answer = error(403, QStringLiteral("clé de contrôle à distance absente ou fausse"));
        return r;
    }
    // Requires a path that passed isControlPath(). "/api/control/message/show" leaves
    // "message/show".
    const std::string action = path.substr(kPrefix.size());
    if (action == "feedback") {
        r.answer = json(200, feedback(state, nowMs));
        return r;
    }
    ControlParse parsed = parseHttpControl(action, query);
    if (auto* e = std::get_if<ControlError>(&parsed)) {
        r.answer = error(e->status, e->message);
        return r;
    }
    r.command = std::get<ControlCommand>(std::move(parsed));
    return r;
}

// The hook keeps its own copy of the access settings, so changing them takes a new hook.
RouteHook ControlRoutes::hook(RemoteAccess access, Runner run) {
    return [access = std::move(access), run = std::move(run)](const HttpRequest& request, const RoomState& state, int64_t nowMs) {
        ControlRouting routing = route(request, access, state, nowMs);
        HookRouting out;
        if (routing.answer) {
            out.answer = std::move(routing.answer);
            return out;
        }
        // Takes the command and the peer's name by value, because the job may run after the
        // request is gone.
        out.job = [run, command = std::move(*routing.command), peer = QString::fromStdString(request.peer)] {
            // An empty runner gives a 503 instead of throwing std::bad_function_call.
            return run ? run(command, peer) : error(503, QStringLiteral("contrôle à distance indisponible"));
        };
        return out;
    };
}

}  // namespace cuevane
