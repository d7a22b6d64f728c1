// The accept loop and what the server holds: connections that fit, viewers per address, memory held.
#include "server/network_server_internals.h"

namespace cuevane {

void NetworkServer::Impl::doAccept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

bool NetworkServer::Impl::closeOldestIdleHttp() {
    std::shared_ptr<HttpSession> oldest;
    for (const auto& weak : httpSessions) {
        auto session = weak.lock();
        if (session && session->idle() && (!oldest || session->lastActive() < oldest->lastActive())) oldest = std::move(session);
    }
    if (!oldest) return false;
    oldest->close();
    return true;
}

size_t NetworkServer::Impl::viewersFrom(uint32_t address) const {
    const auto it = viewersByAddress.find(address);
    return it == viewersByAddress.end() ? 0 : it->second;
}

size_t NetworkServer::Impl::viewersPerAddressLimit() const {
    // However it is configured, one address never takes more than half of the connections that fit.
    return std::max<size_t>(1, std::min(config.maxViewersPerAddress, connectionLimit() / 2));
}

void NetworkServer::Impl::enforceHeldLimit() {
    while (heldFrameBytes + inboundHeld > config.heldBytesLimit) {
        std::shared_ptr<WsSession> victim;
        std::optional<std::chrono::steady_clock::time_point> oldest;
        size_t largestInbound = 0;
        for (const auto& weak : wsSessions) {
            auto session = weak.lock();
            if (!session) continue;
            if (const auto since = session->stuckSince()) {
                if (!oldest || *since < *oldest) {
                    oldest = since;
                    victim = std::move(session);
                }
            } else if (!oldest && session->inboundHeld() > largestInbound) {
                largestInbound = session->inboundHeld();
                victim = std::move(session);
            }
        }
        if (!victim) return;
        victim->drop();
    }
}

void NetworkServer::Impl::onAccept(beast::error_code ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if ((ec == net::error::no_descriptors || ec.value() == ENFILE) && closeOldestIdleHttp()) {
        // The descriptors ran out: an idle HTTP connection gives way to whoever is knocking.
        return doAccept();
    }
    if (ec) {
        // Out of descriptors with nothing to give way, say: wait a little instead of spinning.
        acceptBackoff.expires_after(50ms);
        acceptBackoff.async_wait([this](beast::error_code e) {
            if (!e) doAccept();
        });
        return;
    }
    // Idle HTTP connections never lock viewers out: past the limit, the one that waited longest goes.
    if (httpOpen + wsOpen >= connectionLimit() && !closeOldestIdleHttp()) {
        beast::error_code ignored;
        socket.close(ignored);
        return doAccept();
    }
    // Small messages must leave at once, not wait for the previous one's acknowledgement.
    socket.set_option(tcp::no_delay(true), ec);
    beast::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    const uint32_t address = !peerError && peer.address().is_v4() ? peer.address().to_v4().to_uint() : 0;
    auto session = std::make_shared<HttpSession>(std::move(socket), *this, address);
    httpSessions.push_back(session);
    compact(httpSessions, httpSweepAt);
    session->start();
    doAccept();
}

}  // namespace cuevane
