#pragma once

#include "server/http_types.h"
#include "server/route_hook.h"
#include "server/static_files.h"

#include <functional>
#include <optional>
#include <vector>

namespace cuevane {

// The request pipeline without the network, and the one place that decides where a request goes: a route
// hook (the first whose prefix the path starts with), the viewers' WebSocket, or the routes here (the
// cross-origin step first). HEAD is routed as GET; the network layer leaves the body out.
class HttpRouter {
public:
    struct Pages {
        std::shared_ptr<const std::string> viewer;
        std::shared_ptr<const std::string> debug;
    };

    // statusJson gives the state object of the moment (called on the network thread).
    HttpRouter(Pages pages, std::optional<StaticFiles> hostedImages, std::function<std::string()> statusJson);

    enum class Destination { hook, webSocket, handler };
    struct Dispatch {
        Destination destination = Destination::handler;
        const RouteHook* hook = nullptr;
    };
    // `upgrade`: the request asks for a WebSocket and the server takes new viewers.
    Dispatch dispatch(const HttpRequest& request, bool upgrade) const;
    // The hooks, replaced whole (on the network thread).
    void setHooks(std::vector<RouteHookEntry> hooks) { hooks_ = std::move(hooks); }

    HttpResponse handle(const HttpRequest& request) const;

    // OPTIONS on any path is answered here, before routing.
    static std::optional<HttpResponse> _corsMiddleware(const HttpRequest& request);
    // GET "/ws" (or HEAD): the WebSocket route.
    static bool isWebSocketRoute(const HttpRequest& request);

    static HttpResponse notFound();

private:
    HttpResponse route(const HttpRequest& request) const;

    Pages pages_;
    std::optional<StaticFiles> hostedImages_;
    std::function<std::string()> statusJson_;
    std::vector<RouteHookEntry> hooks_;
};

}  // namespace cuevane
