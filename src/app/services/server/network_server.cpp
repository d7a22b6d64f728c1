// The only file that includes Boost.Beast and Asio: they are costly to compile.
#include "services/server/network_server.h"

#include "platform/clock.h"
#include "services/server/encoded_state.h"
#include "services/server/redacted_target.h"
#include "services/server/websocket_hub.h"
#include "services/server/ws_frame_reader.h"
#include "services/server/ws_handshake.h"
#include "support/log.h"
#include "support/log_budget.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <cerrno>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <array>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unordered_map>
#include <vector>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // where it is missing (macOS), the socket option SO_NOSIGPIPE does the same
#endif

namespace cuevane {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr size_t kHeaderLimit = 8 * 1024;
// No route takes a body: a few KB is room enough for whatever a client adds by habit.
constexpr size_t kBodyLimit = 4 * 1024;
constexpr auto kDrainTimeout = 1s;
constexpr auto kCloseGrace = 500ms;
constexpr size_t kViewerMessageLimit = 64 * 1024;
// What one viewer's socket is read for in one turn before the other connections get theirs: the frame
// reader's cost is linear in it, a few tens of microseconds.
constexpr size_t kReadTurn = 16 * 1024;
// Descriptors left to the rest of the application (files, sockets of its own) whatever the viewers hold.
constexpr size_t kDescriptorReserve = 64;
// Log lines one connection may cause per second; the rest are counted and reported.
constexpr int kRequestLinesPerSecond = 50;
constexpr int kMessageLinesPerSecond = 5;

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

// How many connections fit under the descriptor limit once the reserve is kept.
size_t connectionsThatFit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 100000;
    const size_t total = static_cast<size_t>(limit.rlim_cur);
    return total > 2 * kDescriptorReserve ? total - kDescriptorReserve : total / 2;
}

void logSkipped(size_t skipped) {
    if (skipped > 0) log(QStringLiteral("Lignes de journal omises pour cette connexion: %1").arg(skipped));
}

// At most `perSecond` lines a second for one connection (a burst of as many); the others are counted and
// said before the next line that goes.
struct ConnectionLines {
    explicit ConnectionLines(int perSecond) : limiter(perSecond, perSecond) {}
    bool allow(RateLimiter::Clock::time_point now) {
        if (!limiter.allow(now)) return false;
        logSkipped(limiter.takeSkipped());
        return true;
    }
    RateLimiter limiter;
};

QString errorText(const beast::error_code& ec) { return QString::fromStdString(ec.message()); }

// The local time as "2026-12-16T14:05:09.123". The date part is worked out once a second: every local-time
// conversion asks the C library to check the time zone file again, a system call per request.
QString localTimestamp() {
    thread_local int64_t cachedSecond = -1;
    thread_local QString cachedPrefix;
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const int64_t second = ms / 1000;
    if (second != cachedSecond) {
        cachedSecond = second;
        cachedPrefix = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
    }
    return cachedPrefix + QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// One line per request, within the connection's budget and the server's: the key of a remote-control
// request never reaches it, whatever the route made of the request.
// Answered polls of the status (a button panel asking twice a second for hours) have a budget of their own:
// a few lines, then one a minute, with the count of those left out.
bool isAnsweredPoll(const std::string& target, int status) {
    if (status != 200) return false;
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    return path == "/api/status" || path == "/api/control/feedback";
}

void logRequest(ConnectionLines& budget, LogBudget& global, LogBudget& polls, RateLimiter::Clock::time_point now,
                const std::string& method, const std::string& target, int status,
                std::chrono::steady_clock::time_point started) {
    if (!budget.allow(now) || !(isAnsweredPoll(target, status) ? polls : global).allow(now)) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log(localTimestamp() + "  " + QString::number(ms, 'f', 3) + "ms  " +
        logSafe(method, 16) + " [" + QString::number(status) + "] " + logSafe(redactedTarget(target)));
}

// The header of an unmasked final text frame of n bytes.
void appendTextHeader(std::string& out, uint64_t n) {
    out += static_cast<char>(0x81);
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n < 65536) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
    }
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
        hub.logLine = [this](const QString& line) { connectionLines.log(line, now()); };
    }

    void doAccept();
    void onAccept(beast::error_code ec, tcp::socket socket);
    void shutdown();
    // The time the log budgets count in: the steady clock, or the test's.
    RateLimiter::Clock::time_point now() const {
        return config.monotonicNow ? config.monotonicNow() : RateLimiter::Clock::now();
    }
    // Closes the HTTP connection that has waited longest for a request; false when there is none.
    bool closeOldestIdleHttp();
    size_t viewersFrom(uint32_t address) const;
    size_t viewersPerAddressLimit() const;
    // Remote-control commands waiting for the GUI thread, by token. The entry keeps its connection alive:
    // nothing else is pending on it meanwhile.
    std::unordered_map<uint64_t, std::shared_ptr<HttpSession>> pendingControl;
    // Unique across servers: an answer meant for a stopped server never reaches a session of its successor.
    static inline std::atomic<uint64_t> nextControlToken{1};
    std::vector<RouteHookEntry> routeHooks;
    const RouteHook* hookFor(const std::string& path) const {
        for (const auto& entry : routeHooks)
            if (path.compare(0, entry.prefix.size(), entry.prefix) == 0) return &entry.hook;
        return nullptr;
    }
    size_t connectionLimit() const { return config.connectionLimit ? config.connectionLimit : fittingConnections; }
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
        appendTextHeader(frame, payload.size());
        return frame + payload;
    }
    // Drops the viewers that hold the most memory in waiting writes or unfinished messages, the longest
    // waiting first, until what all of them hold is back under the limit.
    void enforceHeldLimit();
    void setCurrent(RoomStatePtr state) {
        currentState = std::move(state);
        currentEncoded.reset();
    }
    // Drops the entries of ended sessions once the list has doubled since the last sweep: amortised O(1) per
    // connection (counting the living ones at every connect made 10 000 connects quadratic).
    template <class T>
    static void compact(std::vector<std::weak_ptr<T>>& sessions, size_t& sweepAt) {
        if (sessions.size() < sweepAt) return;
        std::erase_if(sessions, [](const std::weak_ptr<T>& w) { return w.expired(); });
        sweepAt = std::max<size_t>(256, 2 * sessions.size());
    }

    Config config;
    // Touched only on the network thread, except `clients`.
    RoomStatePtr currentState;
    std::shared_ptr<const EncodedState> currentEncoded;
    std::shared_ptr<const std::string> framedText;
    std::shared_ptr<const std::string> lastFrame;
    HttpRouter router;
    // What viewers' sockets are read into, one at a time: an idle viewer holds no buffer of its own.
    std::vector<char> scratch = std::vector<char>(kReadTurn);
    std::vector<WsEvent> events;
    // What the viewers hold: the shared texts that wait in their writes (each counted once) and their
    // unfinished incoming frames.
    std::unordered_map<const std::string*, size_t> heldFrames;
    size_t heldFrameBytes = 0;
    size_t inboundHeld = 0;
    std::unordered_map<uint32_t, size_t> viewersByAddress;
    // The log lines that outside clients cause, whatever their pattern, are bounded per kind.
    LogBudget connectionLines{QStringLiteral("connexions WebSocket"), 1000, 2};
    LogBudget requestLines{QStringLiteral("requêtes HTTP"), 1000, 5};
    LogBudget pollLines{QStringLiteral("interrogations de l'état"), 20, 1.0 / 60};
    LogBudget messageLines{QStringLiteral("messages des clients WebSocket"), 200, 1};
    std::vector<std::weak_ptr<HttpSession>> httpSessions;
    std::vector<std::weak_ptr<WsSession>> wsSessions;
    size_t httpSweepAt = 256;
    size_t wsSweepAt = 256;
    bool stopping = false;
    // Connections held now (plain HTTP, and WebSocket sessions from their handshake on).
    size_t httpOpen = 0;
    size_t wsOpen = 0;
    size_t fittingConnections = 0;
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

// One viewer's WebSocket, framed here rather than by Beast: the handshake answer and the first state leave
// in one write, and an idle viewer holds no read buffer (it reads into the thread's scratch buffer when the
// socket has bytes). One write in flight; behind it a pong, then the close frame or only the newest state.
//
// What one viewer may cost is bounded: each turn reads at most kReadTurn bytes and then lets the others go
// first; a viewer whose pong cannot leave (it does not read) is not read from until it can; a viewer that
// sends more control frames than any browser would is closed.
class NetworkServer::Impl::WsSession final : public WebSocketSink, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(tcp::socket&& socket, Impl& core, uint32_t address)
        : socket_(std::move(socket)), core_(core), grace_(core.ioc), pingTimer_(core.ioc),
          reader_(kViewerMessageLimit), address_(address) {
        ++core_.wsOpen;
        ++core_.viewersByAddress[address_];
        controlWindowStart_ = std::chrono::steady_clock::now();
    }
    ~WsSession() override {
        --core_.wsOpen;
        if (const auto it = core_.viewersByAddress.find(address_); it != core_.viewersByAddress.end() && --it->second == 0)
            core_.viewersByAddress.erase(it);
        releaseHeld();
        core_.inboundHeld -= inboundHeld_;
    }

    // `answer` is the 101 response; `early` any bytes the viewer sent behind its request.
    void start(std::string answer, std::string_view early) {
        core_.hub.addClient(shared_from_this());
        // The answer, the frame's header and the head of the state up to "utc_now" are this viewer's own;
        // the rest of the state is one text shared by every viewer that connects before the next change.
        const EncodedState& encoded = core_.encoded();
        const std::string head = encoded.envelopeHead(core_.config.clock->nowMs());
        const auto& tail = encoded.envelopeTail();
        std::string own = std::move(answer);
        appendTextHeader(own, head.size() + tail->size());
        own += head;
        write(std::move(own), tail);
        core_.connectionLines.log(QStringLiteral("État initial envoyé au nouveau client WebSocket"), core_.now());
        schedulePing();
        if (!early.empty() && !consume(early.data(), early.size())) return;
        if (!readPaused_) doRead();
    }

    void send(std::shared_ptr<const std::string> text) override {
        if (closed_ || closing_) throw SinkClosedError();
        if (writing_) {
            pending_ = std::move(text);  // every message is a whole state: an older one waiting is worthless
            return;
        }
        write({}, core_.frameFor(text));
    }

    // Sends a close frame (after the write in flight) and closes for good shortly after.
    void shutdown() { beginClose(kGoingAway); }

    // For the bound on what slow viewers hold: since when a write has waited for this viewer, if one does.
    std::optional<std::chrono::steady_clock::time_point> stuckSince() const {
        return heldFrame_ ? std::optional(stuckSince_) : std::nullopt;
    }
    size_t inboundHeld() const { return inboundHeld_; }
    // Closed at once to give its memory back.
    void drop() {
        if (closed_) return;
        releaseHeld();
        core_.inboundHeld -= std::exchange(inboundHeld_, 0);
        core_.connectionLines.log(
            QStringLiteral("Client WebSocket fermé: la mémoire réservée aux clients lents est pleine"), core_.now());
        forceClose();
    }

private:
    static constexpr uint16_t kGoingAway = 1001;
    static constexpr uint16_t kPolicyViolation = 1008;

    static std::string controlFrame(int opcode, std::string_view payload) {
        std::string frame;
        frame += static_cast<char>(0x80 | opcode);
        frame += static_cast<char>(payload.size());  // control payloads are at most 125 bytes
        frame += payload;
        return frame;
    }
    static std::string closeFrame(uint16_t code) {
        const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
        return controlFrame(0x8, std::string_view(body, code ? 2 : 0));
    }

    void beginClose(uint16_t code) {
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

    void schedulePing() {
        pingTimer_.expires_after(core_.config.pingInterval);
        pingTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->onPingTimer();
        });
    }
    // Viewers legitimately receive nothing for hours: no idle timeout, but a peer that answers two pings in
    // a row with nothing at all is gone (a cable pulled, a tablet asleep) and gives its descriptor back.
    void onPingTimer() {
        if (closed_ || closing_) return;
        if (missedPings_ >= 2) {
            core_.connectionLines.log(QStringLiteral("Client WebSocket sans réponse aux pings: connexion fermée"), core_.now());
            return forceClose();  // the read ends and removes the viewer
        }
        ++missedPings_;
        if (!writing_) write(controlFrame(0x9, {}), nullptr);
        schedulePing();
    }

    void doRead() {
        if (!socket_.is_open()) return end(net::error::operation_aborted);
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->end(ec);
            self->readTurn();
        });
    }
    // The socket is read after the other ready connections have had their turn (a wait on the socket would
    // not come back for bytes that are already there).
    void readLater() {
        net::post(core_.ioc, [self = shared_from_this()] { self->readTurn(); });
    }

    void readTurn() {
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

    // False when the reading is over for this viewer.
    bool consume(const char* data, size_t size) {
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
        if (!good) {
            core_.connectionLines.log(QStringLiteral("Erreur WebSocket: trame refusée (code %1)").arg(reader_.failure()), core_.now());
            closeAfterWrite_ = true;
            beginClose(reader_.failure());
            return true;
        }
        if (tooManyControlFrames()) {
            core_.connectionLines.log(
                QStringLiteral("Client WebSocket fermé: plus de %1 trames de contrôle en 10 s")
                    .arg(core_.config.controlFramesPer10s), core_.now());
            closeAfterWrite_ = true;
            beginClose(kPolicyViolation);
            return true;
        }
        if (reader_.pingDue()) {
            if (writing_)
                readPaused_ = true;  // its pong waits for the write in flight: read nothing more till then
            else
                writeNext();
        }
        core_.enforceHeldLimit();
        return !closed_;
    }

    // A browser sends one pong per ping of ours (every 30 s) and never pings itself.
    bool tooManyControlFrames() {
        const auto now = std::chrono::steady_clock::now();
        if (now - controlWindowStart_ >= 10s) {
            controlWindowStart_ = now;
            controlAtWindowStart_ = reader_.controlFrames();
        }
        return reader_.controlFrames() - controlAtWindowStart_ > core_.config.controlFramesPer10s;
    }

    // The bytes go straight to the socket: `own` are this viewer's, `shared` (if any) are shared with every
    // viewer of a broadcast. Most sends complete at once on the non-blocking socket; only the rest waits
    // for the socket to drain, and then counts towards what slow viewers hold.
    void write(std::string own, std::shared_ptr<const std::string> shared) {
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
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return onWrite(beast::error_code(errno, beast::system_category()));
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

    void onWrite(beast::error_code ec) {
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

    void writeNext() {
        if (closeSent_) return;
        if (auto ping = reader_.takePing(); ping && !closed_) return write(controlFrame(0xa, *ping), nullptr);
        if (closing_) {
            closeSent_ = true;
            return write(closeFrame(closeCode_), nullptr);
        }
        if (pending_) write({}, core_.frameFor(std::exchange(pending_, nullptr)));
    }

    // A shared text counts once, however many viewers wait with it.
    void holdShared() {
        stuckSince_ = std::chrono::steady_clock::now();
        heldFrame_ = shared_.get();
        heldSize_ = shared_->size();
        if (++core_.heldFrames[heldFrame_] == 1) core_.heldFrameBytes += heldSize_;
    }
    void releaseHeld() {
        if (!heldFrame_) return;
        const auto it = core_.heldFrames.find(heldFrame_);
        if (it != core_.heldFrames.end() && --it->second == 0) {
            core_.heldFrameBytes -= heldSize_;
            core_.heldFrames.erase(it);
        }
        heldFrame_ = nullptr;
    }

    void end(beast::error_code ec) {
        if (closed_) return;
        // The viewer's own close, the end of the stream or our own stop is an end; anything else an error.
        if (ec != net::error::operation_aborted && ec != net::error::eof)
            core_.connectionLines.log("Erreur WebSocket: " + errorText(ec), core_.now());
        logSkipped(lines_.limiter.takeSkipped());
        closed_ = true;
        grace_.cancel();
        pingTimer_.cancel();
        core_.hub.removeClient(shared_from_this());
    }

    void forceClose() {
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

    tcp::socket socket_;
    Impl& core_;
    net::steady_timer grace_;
    net::steady_timer pingTimer_;
    WsFrameReader reader_;
    uint32_t address_;
    int missedPings_ = 0;
    ConnectionLines lines_{kMessageLinesPerSecond};
    std::chrono::steady_clock::time_point controlWindowStart_;
    uint64_t controlAtWindowStart_ = 0;
    std::string own_;                             // being written: this viewer's bytes
    std::shared_ptr<const std::string> shared_;   // being written: bytes shared with other viewers
    std::shared_ptr<const std::string> pending_;  // the newest state not yet written
    const std::string* heldFrame_ = nullptr;      // shared_ while its write waits for the socket
    size_t heldSize_ = 0;
    std::chrono::steady_clock::time_point stuckSince_;
    size_t inboundHeld_ = 0;
    uint16_t closeCode_ = 0;
    bool writing_ = false;
    bool readPaused_ = false;  // a pong is owed and cannot leave yet
    bool closed_ = false;
    bool closing_ = false;     // a close frame is due: states are refused
    bool closeSent_ = false;
    bool closeAfterWrite_ = false;  // the viewer closed first, or broke the protocol: no answer to wait for
};

// One plain HTTP connection: keep-alive, limits, HEAD without body, upgrade to WebSocket on "/ws".
class NetworkServer::Impl::HttpSession final : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, Impl& core, uint32_t address)
        : stream_(std::move(socket)), core_(core), address_(address) {
        ++core_.httpOpen;
    }
    ~HttpSession() { --core_.httpOpen; }

    void start() { doRead(); }

    void close() {
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    // Waiting for a request (or for the rest of one): the first kind of connection to give way.
    bool idle() const { return !closed_ && !writing_; }
    std::chrono::steady_clock::time_point lastActive() const { return lastActive_; }

private:
    void doRead() {
        writing_ = false;
        lastActive_ = std::chrono::steady_clock::now();
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(core_.config.idleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        started_ = std::chrono::steady_clock::now();
        if (closed_) return;
        if (ec == http::error::end_of_stream) return drainAndClose();
        if (ec == http::error::header_limit) return sendError(431, "Request Header Fields Too Large");
        if (ec == http::error::body_limit) return sendError(413, "Payload Too Large");
        if (ec && isHttpCategory(ec) && ec != http::error::partial_message) return sendError(400, "Bad Request");
        if (ec) return close();  // idle timeout, reset, or the server stopping

        http::request<http::string_body> request = parser_->release();
        HttpRequest req{std::string(request.method_string()), std::string(request.target())};
        if (const RouteHook* hook = core_.hookFor(req.path())) return hooked(*hook, std::move(req), request);
        if (HttpRouter::isWebSocketRoute(req) && websocket::is_upgrade(request) && !core_.stopping) {
            if (core_.wsOpen >= core_.config.maxViewers) return sendError(503, "Service Unavailable");
            if (core_.viewersFrom(address_) >= core_.viewersPerAddressLimit())
                return sendError(503, "Service Unavailable");
            WsHandshakeFields fields;
            for (const auto& f : request) {
                if (f.name() == http::field::host) fields.host.push_back(f.value());
                else if (f.name() == http::field::sec_websocket_key) fields.key.push_back(f.value());
                else if (f.name() == http::field::sec_websocket_version) fields.version.push_back(f.value());
            }
            switch (checkWsHandshake(fields)) {
            case WsHandshakeVerdict::upgradeRequired:
                return sendError(426, "Upgrade Required", {"Sec-WebSocket-Version", "13"});
            case WsHandshakeVerdict::badRequest:
                return sendError(400, "Bad Request");
            case WsHandshakeVerdict::accept:
                break;
            }
            logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), req.method, req.target, 101, started_);
            logSkipped(lines_.limiter.takeSkipped());
            stream_.expires_never();
            closed_ = true;  // the socket now belongs to the viewer
            const auto early = buffer_.cdata();
            auto ws = std::make_shared<WsSession>(stream_.release_socket(), core_, address_);
            core_.wsSessions.push_back(ws);
            compact(core_.wsSessions, core_.wsSweepAt);
            ws->start(wsUpgradeAnswer(fields.key.front()),
                      std::string_view(static_cast<const char*>(early.data()), early.size()));
            return;
        }
        HttpResponse response = core_.router.handle(req);
        logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), req.method, req.target, response.status, started_);
        write(std::move(response), req.method == "HEAD", request.keep_alive() && !core_.stopping, request.version());
    }

    // A route hook's request: its answer is given here, or its job goes to the GUI thread and the answer
    // comes back through answerJob. The connection reads nothing meanwhile.
    void hooked(const RouteHook& hook, HttpRequest req, const http::request<http::string_body>& request) {
        for (const auto& field : request) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        beast::error_code ec;
        const auto endpoint = stream_.socket().remote_endpoint(ec);
        req.peer = ec ? std::string("?") : endpoint.address().to_string();
        const bool keepAlive = request.keep_alive() && !core_.stopping;
        const unsigned version = request.version();
        HookRouting routing = hook(req, *core_.currentState, core_.config.clock->nowMs());
        if (routing.answer || !routing.job || !core_.config.onJob) {
            HttpResponse answer;
            if (routing.answer) {
                answer = std::move(*routing.answer);
            } else {
                answer.status = 503;
                answer.setHeader("Content-Type", "text/plain; charset=utf-8");
                answer.body = std::make_shared<const std::string>("Service Unavailable");
            }
            logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), req.method, req.target, answer.status, started_);
            write(std::move(answer), req.method == "HEAD", keepAlive, version);
            return;
        }
        writing_ = true;  // busy: not an idle connection to close for a newcomer
        awaiting_ = {std::move(req.method), std::move(req.target), keepAlive, version};
        const uint64_t token = core_.nextControlToken++;
        core_.pendingControl[token] = shared_from_this();
        core_.config.onJob(token, std::move(routing.job));
    }

public:
    void answer(HttpResponse response) {
        if (closed_) return;
        logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), awaiting_.method, awaiting_.target, response.status, started_);
        write(std::move(response), awaiting_.method == "HEAD", awaiting_.keepAlive, awaiting_.version);
    }

private:
    void sendError(int status, const char* text, std::pair<const char*, const char*> extraHeader = {}) {
        HttpResponse r;
        r.status = status;
        r.setHeader("Content-Type", "text/plain; charset=utf-8");
        r.setHeader("Access-Control-Allow-Origin", "*");
        if (extraHeader.first) r.setHeader(extraHeader.first, extraHeader.second);
        r.body = std::make_shared<const std::string>(text);
        logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), "?", "?", status, started_);
        write(std::move(r), false, false, 11);
    }

    void write(HttpResponse response, bool head, bool keepAlive, unsigned version) {
        writing_ = true;
        if (!response.filePath.empty() && !head) return writeFile(std::move(response), keepAlive, version);
        auto message = std::make_shared<http::response<http::span_body<const char>>>(
            static_cast<http::status>(response.status), version);
        for (const auto& [name, value] : response.headers) message->set(name, value);
        if (!head && response.body) message->body() = {response.body->data(), response.body->size()};
        message->content_length(response.bodySize());
        message->keep_alive(keepAlive);
        // The body's text stays alive with the message until the write has ended.
        auto body = response.body;
        stream_.expires_after(core_.config.idleTimeout);
        http::async_write(stream_, *message,
                          [self = shared_from_this(), message, body, keepAlive](beast::error_code ec, size_t) {
                              self->afterWrite(ec, keepAlive);
                          });
    }

    // A hosted file goes out a small chunk at a time, read as it is sent: memory per download stays at the
    // chunk size, and the deadline restarts with every chunk, so a slow but steady viewer is never cut off.
    void writeFile(HttpResponse response, bool keepAlive, unsigned version) {
        http::file_body::value_type file;
        beast::error_code ec;
        file.open(response.filePath.c_str(), beast::file_mode::scan, ec);
        if (ec) return write(HttpRouter::notFound(), false, keepAlive, version);
        auto message = std::make_shared<http::response<http::file_body>>(static_cast<http::status>(response.status),
                                                                          version);
        for (const auto& [name, value] : response.headers) message->set(name, value);
        message->body() = std::move(file);
        message->prepare_payload();
        message->keep_alive(keepAlive);
        auto serializer = std::make_shared<http::response_serializer<http::file_body>>(*message);
        writeChunk(std::move(message), std::move(serializer), keepAlive);
    }
    void writeChunk(std::shared_ptr<http::response<http::file_body>> message,
                    std::shared_ptr<http::response_serializer<http::file_body>> serializer, bool keepAlive) {
        stream_.expires_after(core_.config.idleTimeout);
        auto& sr = *serializer;
        http::async_write_some(stream_, sr,
                               [self = shared_from_this(), message = std::move(message),
                                serializer = std::move(serializer), keepAlive](beast::error_code ec, size_t) mutable {
                                   if (ec || serializer->is_done()) return self->afterWrite(ec, keepAlive);
                                   self->writeChunk(std::move(message), std::move(serializer), keepAlive);
                               });
    }

    void afterWrite(beast::error_code ec, bool keepAlive) {
        if (ec) return close();
        if (!keepAlive) return drainAndClose();
        doRead();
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
    uint32_t address_;  // the client's IPv4 address
    std::vector<char> drain_;
    ConnectionLines lines_{kRequestLinesPerSecond};
    struct Awaiting {
        std::string method, target;
        bool keepAlive = false;
        unsigned version = 11;
    } awaiting_;
    bool writing_ = false;
    bool closed_ = false;
    std::chrono::steady_clock::time_point lastActive_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

void NetworkServer::Impl::doAccept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

bool NetworkServer::Impl::closeOldestIdleHttp() {
    std::shared_ptr<HttpSession> oldest;
    for (const auto& weak : httpSessions) {
        auto session = weak.lock();
        if (session && session->idle() && (!oldest || session->lastActive() < oldest->lastActive()))
            oldest = std::move(session);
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

void NetworkServer::Impl::shutdown() {
    stopping = true;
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
        const EncodedState& encoded = impl->encoded();
        const auto started = std::chrono::steady_clock::now();
        impl->hub.broadcastText(std::make_shared<const std::string>(encoded.envelope(encoded.utcNow())));
        impl->lastBroadcastUs.store(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count());
    });
}

void NetworkServer::setRouteHooks(std::vector<RouteHookEntry> hooks) {
    net::post(impl_->ioc, [impl = impl_.get(), hooks = std::move(hooks)]() mutable { impl->routeHooks = std::move(hooks); });
}

void NetworkServer::answerJob(uint64_t token, HttpResponse response) {
    net::post(impl_->ioc, [impl = impl_.get(), token, response = std::move(response)]() mutable {
        const auto it = impl->pendingControl.find(token);
        if (it == impl->pendingControl.end()) return;
        auto session = std::move(it->second);
        impl->pendingControl.erase(it);
        session->answer(std::move(response));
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
