#pragma once

#include "services/server/http_types.h"
#include "services/server/static_files.h"

#include <functional>
#include <optional>

namespace cuevane {

// The request pipeline without the network: the cross-origin step, then the routes. HEAD is routed as GET;
// the network layer leaves the body out.
class HttpRouter {
public:
    struct Pages {
        std::shared_ptr<const std::string> viewer;
        std::shared_ptr<const std::string> debug;
    };

    // statusJson gives the state object of the moment (called on the network thread).
    HttpRouter(Pages pages, std::optional<StaticFiles> hostedImages, std::function<std::string()> statusJson);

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
};

}  // namespace cuevane
