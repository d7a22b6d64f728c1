// The server's API on the GUI thread's side, and its shutdown on the network thread.
#include "server/network_server_internals.h"

namespace cuevane {

void NetworkServer::Impl::shutdown() {
    stopping = true;
    sayUnsaidCloses();
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptBackoff.cancel();
    for (auto& weak : httpSessions)
        if (auto s = weak.lock()) s->close();
    httpSessions.clear();
    pendingControl.clear();
    for (auto& weak : wsSessions)
        if (auto s = weak.lock()) s->shutdown();
    wsSessions.clear();
}

NetworkServer::NetworkServer(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

NetworkServer::~NetworkServer() {
    if (!impl_->thread.joinable()) return;
    try {
        stop();
        join();
    } catch (const std::exception& e) {
        // A thread that cannot be joined is left to end with the process rather than ending it here.
        log(QStringLiteral("Serveur: arrêt incomplet (%1)").arg(QString::fromUtf8(e.what())));
    }
}

void NetworkServer::listen(int port) {
    raiseDescriptorLimit();
    if (port < 0 || port > 65535) throw ServerBindError("Port invalide: " + std::to_string(port), false);
    beast::error_code ec;
    auto& acceptor = impl_->acceptor;
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(tcp::endpoint(net::ip::address_v4::any(), static_cast<unsigned short>(port)), ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        throw ServerBindError("SocketException: " + ec.message() + " (OS Error: " + ec.message() + ", errno = " +
                                  std::to_string(ec.value()) + "), address = 0.0.0.0, port = " + std::to_string(port),
                              ec == net::error::address_in_use);
    }
    impl_->port = acceptor.local_endpoint().port();
    impl_->fittingConnections = connectionsThatFit();
}

int NetworkServer::port() const { return impl_->port; }

void NetworkServer::run(std::function<void()> onFinished) {
    impl_->doAccept();
    impl_->thread = std::thread([impl = impl_.get(), onFinished = std::move(onFinished)] {
        impl->ioc.run();
        if (onFinished) onFinished();
    });
}

void NetworkServer::setState(RoomStatePtr state) {
    net::post(impl_->ioc, [impl = impl_.get(), state = std::move(state)]() mutable { impl->setCurrent(std::move(state)); });
}

void NetworkServer::broadcast(RoomStatePtr state) {
    // Encoded on the network thread: the GUI thread only hands the snapshot over.
    net::post(impl_->ioc, [impl = impl_.get(), state = std::move(state)]() mutable {
        impl->setCurrent(std::move(state));
        impl->pushCurrent();
    });
}

void NetworkServer::finishJob(uint64_t token, RoomStatePtr state, bool push, std::optional<HttpResponse> response) {
    net::post(impl_->ioc, [impl = impl_.get(), token, state = std::move(state), push, response = std::move(response)]() mutable {
        if (state) impl->setCurrent(std::move(state));
        // The answer first: the caller does not wait for the fan-out to thousands of viewers.
        if (response) impl->answer(token, std::move(*response));
        if (push) impl->pushCurrent();
    });
}

void NetworkServer::setRouteHooks(std::vector<RouteHookEntry> hooks) {
    net::post(impl_->ioc, [impl = impl_.get(), hooks = std::move(hooks)]() mutable { impl->router.setHooks(std::move(hooks)); });
}

void NetworkServer::answerJob(uint64_t token, HttpResponse response) {
    net::post(impl_->ioc, [impl = impl_.get(), token, response = std::move(response)]() mutable {
        impl->answer(token, std::move(response));
    });
}

void NetworkServer::Impl::pushCurrent() {
    const EncodedState& state = encoded();
    const auto started = std::chrono::steady_clock::now();
    // Both forms, each encoded once: the whole state, and the patch for the compact protocol's viewers.
    hub.broadcastChange(std::make_shared<const std::string>(state.envelope(state.utcNow())),
                        std::make_shared<const std::string>(patches.takePatch(state.utcNow())));
    lastBroadcastUs.store(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
}

void NetworkServer::Impl::answer(uint64_t token, HttpResponse response) {
    const auto it = pendingControl.find(token);
    if (it == pendingControl.end()) return;
    auto session = std::move(it->second);
    pendingControl.erase(it);
    session->answer(std::move(response));
}

void NetworkServer::stop() {
    if (!impl_->thread.joinable()) {
        impl_->shutdown();
        return;
    }
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    net::post(impl_->ioc, [impl = impl_.get(), closed] {
        impl->shutdown();
        closed->set_value();
    });
    // The listening socket must be closed on return, so that a new start can take the same port.
    done.wait_for(500ms);
}

void NetworkServer::join() {
    if (impl_->thread.joinable()) impl_->thread.join();
}

size_t NetworkServer::clientCount() const { return impl_->clients.load(); }

int64_t NetworkServer::lastBroadcastDurationUs() const { return impl_->lastBroadcastUs.load(); }

}  // namespace cuevane
