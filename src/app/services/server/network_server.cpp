// The only file that includes Boost.Beast and Asio: they are costly to compile.
#include "services/server/network_server.h"

#include "platform/clock.h"
#include "services/server/encoded_state.h"
#include "services/server/websocket_hub.h"
#include "support/log.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace cuevane {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr size_t kHeaderLimit = 8 * 1024;
constexpr size_t kBodyLimit = 1024 * 1024;
constexpr auto kIdleTimeout = 30s;
constexpr auto kDrainTimeout = 1s;
constexpr auto kCloseGrace = 500ms;
constexpr size_t kViewerMessageLimit = 64 * 1024;

// Room for 10 000 viewers: one descriptor each.
void raiseDescriptorLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

QString errorText(const beast::error_code& ec) { return QString::fromStdString(ec.message()); }

void logRequest(const std::string& method, const std::string& target, int status,
                std::chrono::steady_clock::time_point started) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log(QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + "  " + QString::number(ms, 'f', 3) + "ms  " +
        QString::fromStdString(method) + " [" + QString::number(status) + "] " + QString::fromStdString(target));
}

bool isHttpCategory(const beast::error_code& ec) {
    return &ec.category() == &http::make_error_code(http::error::bad_method).category();
}

}  // namespace

struct NetworkServer::Impl {
    class HttpSession;
    class WsSession;

    explicit Impl(Config c)
        : config(std::move(c)),
          currentState(config.initialState ? config.initialState
                                           : std::make_shared<const RoomState>(RoomState::initial(0))),
          router(config.pages,
                 config.hostedImagesDirectory ? std::optional<StaticFiles>(StaticFiles(*config.hostedImagesDirectory))
                                              : std::nullopt,
                 [this] { return encoded().stateObject(config.clock->nowMs()); }) {
        hub.onCountChanged = [this](size_t n) { clients.store(n); };
    }

    void doAccept();
    void onAccept(beast::error_code ec, tcp::socket socket);
    void shutdown();
    void sendInitial(WebSocketSink& sink) {
        sink.send(std::make_shared<const std::string>(encoded().envelope(config.clock->nowMs())));
    }
    // The current state encoded once, when first needed after a change.
    const EncodedState& encoded() {
        if (!currentEncoded) currentEncoded = std::make_shared<const EncodedState>(*currentState);
        return *currentEncoded;
    }
    // The whole WebSocket frame of a text, built once for every viewer of a broadcast.
    const std::shared_ptr<const std::string>& frameFor(const std::shared_ptr<const std::string>& text) {
        if (text != framedText) {
            framedText = text;
            lastFrame = std::make_shared<const std::string>(textFrame(*text));
        }
        return lastFrame;
    }
    static std::string textFrame(const std::string& payload) {
        std::string frame;
        frame.reserve(payload.size() + 10);
        frame += static_cast<char>(0x81);  // final fragment, text
        const uint64_t n = payload.size();
        if (n < 126) {
            frame += static_cast<char>(n);
        } else if (n < 65536) {
            frame += static_cast<char>(126);
            frame += static_cast<char>(n >> 8);
            frame += static_cast<char>(n & 0xff);
        } else {
            frame += static_cast<char>(127);
            for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
        }
        return frame + payload;
    }
    void setCurrent(RoomStatePtr state) {
        currentState = std::move(state);
        currentEncoded.reset();
    }
    template <class T>
    static void compact(std::vector<std::weak_ptr<T>>& sessions) {
        if (sessions.size() < 256 || sessions.size() < 2 * liveCount(sessions)) return;
        std::erase_if(sessions, [](const std::weak_ptr<T>& w) { return w.expired(); });
    }
    template <class T>
    static size_t liveCount(const std::vector<std::weak_ptr<T>>& sessions) {
        size_t n = 0;
        for (const auto& w : sessions) n += !w.expired();
        return n;
    }

    Config config;
    // Touched only on the network thread, except `clients`.
    RoomStatePtr currentState;
    std::shared_ptr<const EncodedState> currentEncoded;
    std::shared_ptr<const std::string> framedText;
    std::shared_ptr<const std::string> lastFrame;
    HttpRouter router;
    std::vector<std::weak_ptr<HttpSession>> httpSessions;
    std::vector<std::weak_ptr<WsSession>> wsSessions;
    bool stopping = false;
    std::atomic<size_t> clients{0};
    std::atomic<int64_t> lastBroadcastUs{0};
    int port = 0;

    // Declared last: destroyed first, with the handlers it still holds.
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptBackoff{ioc};
    // After the context: the viewers it holds close their sockets while the context still exists.
    WebSocketHub hub;
    std::thread thread;
};

// One viewer's WebSocket. One write in flight; behind it only the newest message waits.
class NetworkServer::Impl::WsSession final : public WebSocketSink, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(tcp::socket&& socket, Impl& core) : ws_(std::move(socket)), core_(core), grace_(core.ioc) {}

    void accept(http::request<http::string_body> request) {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = 30s;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        ws_.read_message_max(kViewerMessageLimit);
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().non_blocking(true, ignored);
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
    }

    void send(std::shared_ptr<const std::string> text) override {
        if (closed_ || closing_) throw SinkClosedError();
        if (inFlight_) {
            pending_ = std::move(text);  // every message is a whole state: an older one waiting is worthless
            return;
        }
        inFlight_ = std::move(text);
        doWrite();
    }

    // Sends a close frame (after the write in flight) and closes for good shortly after.
    void shutdown() {
        if (closed_ || closing_) return;
        closing_ = true;
        pending_.reset();
        grace_.expires_after(kCloseGrace);
        grace_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->forceClose();
        });
        if (!open_) return forceClose();
        if (!inFlight_) doClose();
    }

private:
    void onAccept(beast::error_code ec) {
        if (ec) {
            closed_ = true;
            return;
        }
        open_ = true;
        if (core_.stopping) return shutdown();
        auto self = shared_from_this();
        core_.hub.addClient(self);
        core_.sendInitial(*this);
        log(QStringLiteral("État initial envoyé au nouveau client WebSocket"));
        doRead();
    }

    void doRead() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec) {
            // A close frame, the end of the stream or our own stop is an end; anything else an error.
            if (ec != websocket::error::closed && ec != net::error::operation_aborted && ec != net::error::eof)
                log("Erreur WebSocket: " + errorText(ec));
            closed_ = true;
            grace_.cancel();
            core_.hub.removeClient(shared_from_this());
            return;
        }
        log("Message reçu: " + QString::fromStdString(beast::buffers_to_string(buffer_.data())));
        buffer_.consume(buffer_.size());
        doRead();
    }

    // The frame goes straight to the socket: every viewer of a broadcast shares one encoded frame. Most
    // sends complete at once on the non-blocking socket; only the rest waits for the socket to drain.
    // Nothing else writes meanwhile: the close frame waits for this write, and viewers send no pings.
    void doWrite() {
        frame_ = core_.frameFor(inFlight_);
        auto& socket = beast::get_lowest_layer(ws_).socket();
        beast::error_code ec;
        const size_t sent = socket.non_blocking() ? socket.send(net::buffer(*frame_), 0, ec) : 0;
        if (!ec && sent == frame_->size()) return onWrite({});
        if (ec && ec != net::error::would_block && ec != net::error::try_again) return onWrite(ec);
        net::async_write(socket, net::buffer(*frame_) + sent,
                         [self = shared_from_this()](beast::error_code e, size_t) { self->onWrite(e); });
    }

    void onWrite(beast::error_code ec) {
        inFlight_.reset();
        frame_.reset();
        if (ec) {
            // The read side reports the end and removes the viewer.
            closed_ = true;
            pending_.reset();
            return forceClose();
        }
        if (closing_) return doClose();
        if (pending_) {
            inFlight_ = std::move(pending_);
            doWrite();
        }
    }

    void doClose() {
        ws_.async_close(websocket::close_code::going_away,
                        [self = shared_from_this()](beast::error_code) { /* the read ends the session */ });
    }

    void forceClose() {
        grace_.cancel();
        beast::error_code ignored;
        auto& socket = beast::get_lowest_layer(ws_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    Impl& core_;
    net::steady_timer grace_;
    std::shared_ptr<const std::string> inFlight_;
    std::shared_ptr<const std::string> frame_;
    std::shared_ptr<const std::string> pending_;
    bool open_ = false;
    bool closed_ = false;
    bool closing_ = false;
};

// One plain HTTP connection: keep-alive, limits, HEAD without body, upgrade to WebSocket on "/ws".
class NetworkServer::Impl::HttpSession final : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, Impl& core) : stream_(std::move(socket)), core_(core) {}

    void start() { doRead(); }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

private:
    void doRead() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(kIdleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        started_ = std::chrono::steady_clock::now();
        if (ec == http::error::end_of_stream) return drainAndClose();
        if (ec == http::error::header_limit) return sendError(431, "Request Header Fields Too Large");
        if (ec == http::error::body_limit) return sendError(413, "Payload Too Large");
        if (ec && isHttpCategory(ec) && ec != http::error::partial_message) return sendError(400, "Bad Request");
        if (ec) return close();  // idle timeout, reset, or the server stopping

        http::request<http::string_body> request = parser_->release();
        const HttpRequest req{std::string(request.method_string()), std::string(request.target())};
        if (HttpRouter::isWebSocketRoute(req) && websocket::is_upgrade(request) && !core_.stopping) {
            logRequest(req.method, req.target, 101, started_);
            stream_.expires_never();
            auto ws = std::make_shared<WsSession>(stream_.release_socket(), core_);
            core_.wsSessions.push_back(ws);
            compact(core_.wsSessions);
            ws->accept(std::move(request));
            return;
        }
        HttpResponse response = core_.router.handle(req);
        logRequest(req.method, req.target, response.status, started_);
        write(std::move(response), req.method == "HEAD", request.keep_alive() && !core_.stopping, request.version());
    }

    void sendError(int status, const char* text) {
        HttpResponse r;
        r.status = status;
        r.setHeader("Content-Type", "text/plain; charset=utf-8");
        r.setHeader("Access-Control-Allow-Origin", "*");
        r.body = std::make_shared<const std::string>(text);
        logRequest("?", "?", status, started_);
        write(std::move(r), false, false, 11);
    }

    void write(HttpResponse response, bool head, bool keepAlive, unsigned version) {
        auto message = std::make_shared<http::response<http::span_body<const char>>>(
            static_cast<http::status>(response.status), version);
        for (const auto& [name, value] : response.headers) message->set(name, value);
        if (!head && response.body) message->body() = {response.body->data(), response.body->size()};
        message->content_length(response.bodySize());
        message->keep_alive(keepAlive);
        // The body's text stays alive with the message until the write has ended.
        auto body = response.body;
        http::async_write(stream_, *message,
                          [self = shared_from_this(), message, body, keepAlive](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              if (!keepAlive) return self->drainAndClose();
                              self->doRead();
                          });
    }

    // Half-close, then read what the client still sends, so that unread bytes do not turn the close into
    // a reset that destroys the response on its way.
    void drainAndClose() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kDrainTimeout);
        drain_.resize(4096);
        doDrain();
    }
    void doDrain() {
        stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->close();
            self->doDrain();
        });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Impl& core_;
    std::vector<char> drain_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

void NetworkServer::Impl::doAccept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

void NetworkServer::Impl::onAccept(beast::error_code ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (ec) {
        // Out of descriptors, say: wait a little instead of spinning.
        acceptBackoff.expires_after(50ms);
        acceptBackoff.async_wait([this](beast::error_code e) {
            if (!e) doAccept();
        });
        return;
    }
    // Small messages must leave at once, not wait for the previous one's acknowledgement.
    socket.set_option(tcp::no_delay(true), ec);
    auto session = std::make_shared<HttpSession>(std::move(socket), *this);
    httpSessions.push_back(session);
    compact(httpSessions);
    session->start();
    doAccept();
}

void NetworkServer::Impl::shutdown() {
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptBackoff.cancel();
    for (auto& weak : httpSessions)
        if (auto s = weak.lock()) s->close();
    httpSessions.clear();
    for (auto& weak : wsSessions)
        if (auto s = weak.lock()) s->shutdown();
    wsSessions.clear();
}

NetworkServer::NetworkServer(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

NetworkServer::~NetworkServer() {
    if (impl_->thread.joinable()) {
        stop();
        join();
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
        throw ServerBindError("SocketException: " + ec.message() + " (OS Error: " + ec.message() +
                                  ", errno = " + std::to_string(ec.value()) + "), address = 0.0.0.0, port = " +
                                  std::to_string(port),
                              ec == net::error::address_in_use);
    }
    impl_->port = acceptor.local_endpoint().port();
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
        const EncodedState& encoded = impl->encoded();
        const auto started = std::chrono::steady_clock::now();
        impl->hub.broadcastText(std::make_shared<const std::string>(encoded.envelope(encoded.utcNow())));
        impl->lastBroadcastUs.store(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count());
    });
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
