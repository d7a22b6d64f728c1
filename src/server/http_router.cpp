/*
 * Chooses where a request goes and builds the responses of the built-in routes. The session calls
 * dispatch() first, and handle() only when neither a hook nor the WebSocket takes the request;
 * handle() answers OPTIONS itself, passes the rest to route() and adds the cross-origin header.
 * Pages and image folder are fixed at construction, the hooks can be replaced, and the status text
 * is asked for on each status request.
 */
#include "server/http_router.h"

#include "server/pages.h"

namespace cuevane {

namespace {
constexpr std::string_view kHostedPrefix = "/hosted_images/";

HttpResponse withBody(int status, const char* contentType, std::shared_ptr<const std::string> body) {
    HttpResponse r;
    r.status = status;
    r.setHeader("Content-Type", contentType);
    r.body = std::move(body);
    return r;
}
}  // namespace

HttpRouter::HttpRouter(Pages pages, std::optional<StaticFiles> hostedImages, std::function<std::string()> statusJson)
    : pages_(std::move(pages)), hostedImages_(std::move(hostedImages)), statusJson_(std::move(statusJson)) {}

HttpResponse HttpRouter::notFound() {
    static const auto body = std::make_shared<const std::string>("Route not found");
    return withBody(404, "text/plain; charset=utf-8", body);
}

std::optional<HttpResponse> HttpRouter::_corsMiddleware(const HttpRequest& request) {
    if (request.method != "OPTIONS") return std::nullopt;
    HttpResponse r;
    r.setHeader("Access-Control-Allow-Origin", "*");
    r.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    r.setHeader("Access-Control-Allow-Headers", "Content-Type");
    return r;
}

bool HttpRouter::isWebSocketRoute(const HttpRequest& request) {
    return (request.method == "GET" || request.method == "HEAD") && request.path() == "/ws";
}

HttpRouter::Dispatch HttpRouter::dispatch(const HttpRequest& request, bool upgrade) const {
    const std::string path = request.path();
    // Hooks come before all else, so one whose prefix covers /ws, or the path of an OPTIONS
    // request, takes it; an earlier match wins over a longer one after it. The pointer returned is
    // into hooks_ and does not outlast setHooks().
    for (const auto& entry : hooks_)
        if (path.compare(0, entry.prefix.size(), entry.prefix) == 0) return {Destination::hook, &entry.hook};
    // With `upgrade` false, /ws goes to the handler and gets its 426.
    if (upgrade && isWebSocketRoute(request)) return {Destination::webSocket};
    return {};
}

HttpResponse HttpRouter::handle(const HttpRequest& request) const {
    if (auto preflight = _corsMiddleware(request)) return *preflight;
    HttpResponse r = route(request);
    // Set here once for what route() returns, the 404 and the redirect included; a hook's answer
    // does not pass through here.
    r.setHeader("Access-Control-Allow-Origin", "*");
    return r;
}

HttpResponse HttpRouter::route(const HttpRequest& request) const {
    const std::string path = request.path();
    // Only what follows the prefix goes on: /hosted_images/a.png is served as a.png.
    if (hostedImages_ && path.compare(0, kHostedPrefix.size(), kHostedPrefix) == 0)
        return hostedImages_->serve(path.substr(kHostedPrefix.size()));
    if (request.method != "GET" && request.method != "HEAD") return notFound();
    if (path == "/") {
        HttpResponse r;
        r.status = 301;
        r.setHeader("Location", "/viewer");
        return r;
    }
    if (path == "/api/status") return withBody(200, "application/json", std::make_shared<const std::string>(statusJson_()));
    if (path == "/ws") {
        // Reached only without the upgrade headers.
        return withBody(426, "text/plain; charset=utf-8",
                        std::make_shared<const std::string>("Expected a WebSocket upgrade request"));
    }
    if (path == "/debug") return withBody(200, "text/html; charset=utf-8", pages_.debug);
    if (path == "/viewer") return withBody(200, "text/html; charset=utf-8", pages_.viewer);
    if (path == "/agenda") return withBody(200, "text/html; charset=utf-8", agendaPage());
    if (path == "/clock") return withBody(200, "text/html; charset=utf-8", clockPage());
    return notFound();
}

}  // namespace cuevane
