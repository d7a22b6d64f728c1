// One viewer's WebSocket: framing, reading in bounded turns, pings, writes shared with every viewer.
#include "server/network_server_internals.h"

namespace cuevane {

NetworkServer::Impl::WsSession::WsSession(tcp::socket&& socket, Impl& core, uint32_t address, bool deflate, bool compact)
    : socket_(std::move(socket)),
      core_(core),
      grace_(core.ioc),
      pingTimer_(core.ioc),
      reader_(kViewerMessageLimit),
      address_(address),
      deflate_(deflate),
      compact_(compact) {
    if (deflate_) reader_.enableDeflate();
    ++core_.wsOpen;
    ++core_.viewersByAddress[address_];
    controlWindowStart_ = std::chrono::steady_clock::now();
}

NetworkServer::Impl::WsSession::~WsSession() {
    --core_.wsOpen;
    if (const auto it = core_.viewersByAddress.find(address_); it != core_.viewersByAddress.end() && --it->second == 0)
        core_.viewersByAddress.erase(it);
    releaseHeld();
    core_.inboundHeld -= inboundHeld_;
}

void NetworkServer::Impl::WsSession::start(std::string answer, std::string_view early) {
    core_.hub.addClient(shared_from_this());
    writeFullState(std::move(answer));
    core_.logConnectionLine(QStringLiteral("État initial envoyé au nouveau client WebSocket"));
    schedulePing();
    if (!early.empty() && !consume(early.data(), early.size())) return;
    if (!readPaused_) doRead();
}

void NetworkServer::Impl::WsSession::writeFullState(std::string own) {
    // The frame's header and the head of the state up to "utc_now" are this viewer's own; the rest of the
    // state is one text shared by every viewer until the next change.
    const EncodedState& encoded = core_.encoded();
    const int64_t now = core_.config.clock->nowMs();
    const std::string head = compact_ ? encoded.envelopeHeadNumbered(now, core_.patches.seq()) : encoded.envelopeHead(now);
    if (deflate_) {
        // Compressed in two pieces that stand on their own: this viewer's head, then the tail compressed
        // once for everyone.
        const std::string deflatedHead = wsdeflate::compressPiece(head, false);
        const auto& tail = encoded.deflatedTail();
        appendTextHeader(own, deflatedHead.size() + tail->size(), true);
        own += deflatedHead;
        write(std::move(own), tail);
    } else {
        const auto& tail = encoded.envelopeTail();
        appendTextHeader(own, head.size() + tail->size());
        own += head;
        write(std::move(own), tail);
    }
}

void NetworkServer::Impl::WsSession::sendChange(std::shared_ptr<const std::string> full,
                                                std::shared_ptr<const std::string> patch) {
    if (!compact_ || !patch) return send(std::move(full));
    if (closed_ || closing_) throw SinkClosedError();
    // Patches are a chain: one that cannot leave behind the write in flight means a full state later.
    if (writing_) {
        if (pending_ || fullStateDue_) {
            pending_.reset();
            fullStateDue_ = true;
        } else {
            pending_ = std::move(patch);
        }
        return;
    }
    write({}, deflate_ ? core_.deflatedFrameFor(patch) : core_.frameFor(patch));
}

void NetworkServer::Impl::WsSession::send(std::shared_ptr<const std::string> text) {
    if (closed_ || closing_) throw SinkClosedError();
    if (writing_) {
        pending_ = std::move(text);  // every message is a whole state: an older one waiting is worthless
        return;
    }
    write({}, deflate_ ? core_.deflatedFrameFor(text) : core_.frameFor(text));
}

std::optional<std::chrono::steady_clock::time_point> NetworkServer::Impl::WsSession::stuckSince() const {
    return heldFrame_ ? std::optional(stuckSince_) : std::nullopt;
}

void NetworkServer::Impl::WsSession::drop() {
    if (closed_) return;
    releaseHeld();
    core_.inboundHeld -= std::exchange(inboundHeld_, 0);
    core_.logClose(QStringLiteral("Client WebSocket fermé: la mémoire réservée aux clients lents est pleine"),
                   "mémoire des clients lents pleine");
    forceClose();
}

std::string NetworkServer::Impl::WsSession::controlFrame(int opcode, std::string_view payload) {
    std::string frame;
    frame += static_cast<char>(0x80 | opcode);
    frame += static_cast<char>(payload.size());  // control payloads are at most 125 bytes
    frame += payload;
    return frame;
}

std::string NetworkServer::Impl::WsSession::closeFrame(uint16_t code) {
    const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    return controlFrame(0x8, std::string_view(body, code ? 2 : 0));
}

void NetworkServer::Impl::WsSession::beginClose(uint16_t code) {
    if (closed_ || closing_) return;
    closing_ = true;
    pending_.reset();
    pingTimer_.cancel();
    grace_.expires_after(kCloseGrace);
    grace_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->forceClose();
    });
    // Only a code that may travel is echoed; none otherwise (RFC 6455 7.4).
    closeCode_ = WsFrameReader::validCloseCode(code) ? code : 0;
    if (!writing_) writeNext();
}

void NetworkServer::Impl::WsSession::schedulePing() {
    pingTimer_.expires_after(core_.config.pingInterval);
    pingTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->onPingTimer();
    });
}

bool NetworkServer::Impl::WsSession::tookBytes() {
#if defined(__linux__)
    // What the kernel holds for the viewer went down since the last look: it receives. Over a slow link
    // the bytes go in bursts with pauses, so a drain within the last three intervals counts; an idle
    // connection proves nothing this way, its pong does.
    int queued = 0;
    if (::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0) return writing_;
    const auto now = std::chrono::steady_clock::now();
    if (queued + 64 < queuedBytes_) lastDrain_ = now;
    queuedBytes_ = queued;
    return (queued > 64 || writing_) && now - lastDrain_ < 3 * core_.config.pingInterval;
#else
    return writing_;  // no queue to read: a write in flight is taken as progress
#endif
}

void NetworkServer::Impl::WsSession::onPingTimer() {
    if (closed_ || closing_) return;
    // A viewer that acknowledges bytes is alive, whether its pong is late behind a long state on a slow
    // link or its ping could not even leave yet.
    if (tookBytes()) missedPings_ = 0;
    if (missedPings_ >= 2) {
        core_.logClose(QStringLiteral("Client WebSocket sans réponse aux pings: connexion fermée"), "sans réponse aux pings");
        return forceClose();  // the read ends and removes the viewer
    }
    ++missedPings_;
    if (!writing_) write(controlFrame(0x9, {}), nullptr);
    schedulePing();
}

void NetworkServer::Impl::WsSession::doRead() {
    if (!socket_.is_open()) return end(net::error::operation_aborted);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->end(ec);
        self->readTurn();
    });
}

void NetworkServer::Impl::WsSession::readLater() {
    net::post(core_.ioc, [self = shared_from_this()] { self->readTurn(); });
}

void NetworkServer::Impl::WsSession::readTurn() {
    if (closed_) return;
    if (!socket_.is_open()) return end(net::error::operation_aborted);
    ssize_t n;
    do {
        n = ::recv(socket_.native_handle(), core_.scratch.data(), kReadTurn, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return end(net::error::eof);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return doRead();
        return end(beast::error_code(errno, beast::system_category()));
    }
    if (!consume(core_.scratch.data(), static_cast<size_t>(n))) return;
    if (readPaused_) return;  // taken up again once the pong has left
    if (static_cast<size_t>(n) == kReadTurn) return readLater();
    doRead();
}

bool NetworkServer::Impl::WsSession::consume(const char* data, size_t size) {
    missedPings_ = 0;  // anything at all proves the peer alive
    if (reader_.failure() || closeSent_) return true;  // refused or closing: the rest is not looked at
    auto& events = core_.events;
    events.clear();
    const bool good = reader_.feed(data, size, events);
    const size_t held = reader_.heldBytes();
    core_.inboundHeld += held;
    core_.inboundHeld -= std::exchange(inboundHeld_, held);
    for (auto& event : events) {
        switch (event.kind) {
            case WsEvent::Kind::message: {
                // The compact protocol's one request: a full state again (the viewer saw a gap in the patches).
                if (compact_ && event.payload == R"({"type":"resync"})") {
                    ++fullStateRequests_;
                    fullStateDue_ = true;
                    pending_.reset();
                    if (!writing_) writeNext();
                    break;
                }
                const auto now = core_.now();
                if (lines_.allow(now) && core_.messageLines.allow(now)) log("Message reçu: " + logSafe(event.payload));
                break;
            }
            case WsEvent::Kind::close:
                // Our own close answered: done. Otherwise answer it, then close.
                if (closeSent_) {
                    forceClose();
                    end(net::error::operation_aborted);
                    return false;
                }
                closeAfterWrite_ = true;
                beginClose(event.closeCode);
                return true;
        }
    }
    if (!good)
        return refuse(QStringLiteral("Erreur WebSocket: trame refusée (code %1)").arg(reader_.failure()), "trame refusée",
                      reader_.failure());
    // A browser sends one pong per ping of ours (every 30 s) and never pings itself; a page asks for a full
    // state once per gap in the patches, and each answer is a whole state.
    const uint64_t limit = core_.config.controlFramesPer10s;
    advanceCountWindow();
    if (reader_.controlFrames() - controlAtWindowStart_ > limit)
        return refuse(QStringLiteral("Client WebSocket fermé: plus de %1 trames de contrôle en 10 s").arg(limit),
                      "trop de trames de contrôle", kPolicyViolation);
    if (fullStateRequests_ - requestsAtWindowStart_ > limit)
        return refuse(QStringLiteral("Client WebSocket fermé: plus de %1 demandes d'état complet en 10 s").arg(limit),
                      "trop de demandes d'état complet", kPolicyViolation);
    if (reader_.pingDue()) {
        if (writing_) readPaused_ = true;  // its pong waits for the write in flight: read nothing more till then
        else writeNext();
    }
    core_.enforceHeldLimit();
    return !closed_;
}

void NetworkServer::Impl::WsSession::advanceCountWindow() {
    const auto now = core_.now();
    if (now - controlWindowStart_ < 10s) return;
    controlWindowStart_ = now;
    controlAtWindowStart_ = reader_.controlFrames();
    requestsAtWindowStart_ = fullStateRequests_;
}

bool NetworkServer::Impl::WsSession::refuse(const QString& line, const char* reason, uint16_t code) {
    core_.logClose(line, reason);
    closeAfterWrite_ = true;
    beginClose(code);
    return true;
}

void NetworkServer::Impl::WsSession::write(std::string own, std::shared_ptr<const std::string> shared) {
    writing_ = true;
    own_ = std::move(own);
    shared_ = std::move(shared);
    iovec parts[2] = {{own_.data(), own_.size()}, {nullptr, 0}};
    if (shared_) parts[1] = {const_cast<char*>(shared_->data()), shared_->size()};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    const size_t total = own_.size() + (shared_ ? shared_->size() : 0);
    ssize_t n;
    do {
        n = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(total)) return onWrite({});
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return onWrite(beast::error_code(errno, beast::system_category()));
    const size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
    if (shared_) holdShared();
    std::array<net::const_buffer, 2> rest{net::buffer(own_), net::const_buffer()};
    if (shared_) rest[1] = net::buffer(*shared_);
    if (sent < own_.size()) {
        rest[0] += sent;
    } else {
        rest[0] = net::const_buffer();
        rest[1] += sent - own_.size();
    }
    net::async_write(socket_, rest, [self = shared_from_this()](beast::error_code e, size_t) { self->onWrite(e); });
    core_.enforceHeldLimit();
}

void NetworkServer::Impl::WsSession::onWrite(beast::error_code ec) {
    releaseHeld();
    std::string().swap(own_);
    shared_.reset();
    writing_ = false;
    if (ec) {
        // The read side reports the end and removes the viewer.
        pending_.reset();
        return forceClose();
    }
    // Nothing follows the close frame; the viewer's answer, or the grace, ends the connection.
    if (closeSent_) {
        if (closeAfterWrite_) forceClose();
        return;
    }
    writeNext();
    if (readPaused_ && !writing_ && !closed_) {
        readPaused_ = false;
        readLater();
    }
}

void NetworkServer::Impl::WsSession::writeNext() {
    if (closeSent_) return;
    if (auto ping = reader_.takePing(); ping && !closed_) return write(controlFrame(0xa, *ping), nullptr);
    if (closing_) {
        closeSent_ = true;
        return write(closeFrame(closeCode_), nullptr);
    }
    if (fullStateDue_) {
        fullStateDue_ = false;
        pending_.reset();
        return writeFullState({});
    }
    if (pending_) {
        auto text = std::exchange(pending_, nullptr);
        write({}, deflate_ ? core_.deflatedFrameFor(text) : core_.frameFor(text));
    }
}

void NetworkServer::Impl::WsSession::holdShared() {
    stuckSince_ = std::chrono::steady_clock::now();
    heldFrame_ = shared_.get();
    heldSize_ = shared_->size();
    if (++core_.heldFrames[heldFrame_] == 1) core_.heldFrameBytes += heldSize_;
}

void NetworkServer::Impl::WsSession::releaseHeld() {
    if (!heldFrame_) return;
    const auto it = core_.heldFrames.find(heldFrame_);
    if (it != core_.heldFrames.end() && --it->second == 0) {
        core_.heldFrameBytes -= heldSize_;
        core_.heldFrames.erase(it);
    }
    heldFrame_ = nullptr;
}

void NetworkServer::Impl::WsSession::end(beast::error_code ec) {
    if (closed_) return;
    // The viewer's own close, the end of the stream or our own stop is an end; anything else an error.
    if (ec == net::error::eof) core_.logClose(QStringLiteral("Client WebSocket fermé par le client"), "fermé par le client");
    else if (ec != net::error::operation_aborted) core_.logClose("Erreur WebSocket: " + errorText(ec), "erreur réseau");
    logSkipped(lines_.limiter.takeSkipped());
    closed_ = true;
    grace_.cancel();
    pingTimer_.cancel();
    core_.hub.removeClient(shared_from_this());
}

void NetworkServer::Impl::WsSession::forceClose() {
    grace_.cancel();
    pingTimer_.cancel();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);  // the pending wait ends with operation_aborted and removes the viewer
    if (readPaused_) {
        // No wait is pending while reading is held back: a turn finds the socket closed and ends.
        readPaused_ = false;
        readLater();
    }
}

}  // namespace cuevane
