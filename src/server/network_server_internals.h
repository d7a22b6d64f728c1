// The viewer server's insides, shared by its files and by nothing else: the only header that includes
// Boost.Beast and Asio (they are costly to compile). The listener and the limits (listener.cpp), one
// viewer's WebSocket (ws_session.cpp), one HTTP connection (http_session.cpp) and the server's API
// (network_server.cpp).
#pragma once

#include "server/network_server.h"

#include "core/support/log.h"
#include "core/support/log_budget.h"
#include "core/support/redaction.h"
#include "platform/clock.h"
#include "server/deflate.h"
#include "server/encoded_state.h"
#include "server/state_patches.h"
#include "server/text_frames.h"
#include "server/websocket_hub.h"
#include "server/ws_frame_reader.h"
#include "server/ws_handshake.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#if defined(__linux__)
#include <linux/sockios.h>
#endif
#include <sys/uio.h>
#include <map>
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

namespace server_detail {

constexpr size_t kHeaderLimit = size_t{8} * 1024;
// No route takes a body: a few KB is room enough for whatever a client adds by habit.
constexpr size_t kBodyLimit = size_t{4} * 1024;
constexpr auto kDrainTimeout = 1s;
constexpr auto kCloseGrace = 500ms;
constexpr size_t kViewerMessageLimit = size_t{64} * 1024;
// What one viewer's socket is read for in one turn before the other connections get theirs: the frame
// reader's cost is linear in it, a few tens of microseconds.
constexpr size_t kReadTurn = size_t{16} * 1024;
// Descriptors left to the rest of the application (files, sockets of its own) whatever the viewers hold.
constexpr size_t kDescriptorReserve = 64;
// Log lines one connection may cause per second; the rest are counted and reported.
constexpr int kRequestLinesPerSecond = 50;
constexpr int kMessageLinesPerSecond = 5;

// Room for 10 000 viewers: one descriptor each.
inline void raiseDescriptorLimit() {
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
inline size_t connectionsThatFit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 100000;
    const size_t total = static_cast<size_t>(limit.rlim_cur);
    return total > 2 * kDescriptorReserve ? total - kDescriptorReserve : total / 2;
}

inline void logSkipped(size_t skipped) {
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

inline QString errorText(const beast::error_code& ec) { return QString::fromStdString(ec.message()); }

// The local time as "2026-12-16T14:05:09.123". The date part is worked out once a second: every local-time
// conversion asks the C library to check the time zone file again, a system call per request.
inline QString localTimestamp() {
    thread_local int64_t cachedSecond = -1;
    thread_local QString cachedPrefix;
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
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
inline bool isAnsweredPoll(const std::string& target, int status) {
    if (status != 200) return false;
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    return path == "/api/status" || path == "/api/control/feedback";
}

inline void logRequest(ConnectionLines& budget, LogBudget& global, LogBudget& polls, RateLimiter::Clock::time_point now,
                       const std::string& method, const std::string& target, int status,
                       std::chrono::steady_clock::time_point started) {
    if (!budget.allow(now) || !(isAnsweredPoll(target, status) ? polls : global).allow(now)) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log(localTimestamp() + "  " + QString::number(ms, 'f', 3) + "ms  " + logSafe(method, 16) + " [" + QString::number(status) +
        "] " + logSafe(redactedTarget(target)));
}

inline bool isHttpCategory(const beast::error_code& ec) {
    return &ec.category() == &http::make_error_code(http::error::bad_method).category();
}

}  // namespace server_detail
using namespace server_detail;

struct NetworkServer::Impl {
    class HttpSession;
    class WsSession;

    explicit Impl(Config c)
        : config(std::move(c)),
          currentState(config.initialState ? config.initialState : std::make_shared<const RoomState>(RoomState::initial(0))),
          router(config.pages,
                 config.hostedImagesDirectory ? std::optional<StaticFiles>(StaticFiles(*config.hostedImagesDirectory))
                                              : std::nullopt,
                 [this] { return encoded().stateObject(config.clock->nowMs()); }) {
        hub.onCountChanged = [this](size_t n) { clients.store(n); };
        hub.logLine = [this](const QString& line) { logConnectionLine(line); };
        patches.note(currentState);
    }

    void doAccept();
    void onAccept(beast::error_code ec, tcp::socket socket);
    void shutdown();
    // The time the log budgets count in: the steady clock, or the test's.
    RateLimiter::Clock::time_point now() const { return config.monotonicNow ? config.monotonicNow() : RateLimiter::Clock::now(); }
    // Closes the HTTP connection that has waited longest for a request; false when there is none.
    bool closeOldestIdleHttp();
    size_t viewersFrom(uint32_t address) const;
    size_t viewersPerAddressLimit() const;
    // Remote-control commands waiting for the GUI thread, by token. The entry keeps its connection alive:
    // nothing else is pending on it meanwhile.
    std::unordered_map<uint64_t, std::shared_ptr<HttpSession>> pendingControl;
    // Unique across servers: an answer meant for a stopped server never reaches a session of its successor.
    static inline std::atomic<uint64_t> nextControlToken{1};
    size_t connectionLimit() const { return config.connectionLimit ? config.connectionLimit : fittingConnections; }
    // The current state encoded once, when first needed after a change.
    const EncodedState& encoded() {
        if (!currentEncoded) {
            const std::optional<std::string> sections = patches.sectionsText(currentState);
            currentEncoded =
                std::make_shared<const EncodedState>(*currentState, previousEncoded.get(), sections ? &*sections : nullptr);
            previousEncoded.reset();
        }
        return *currentEncoded;
    }
    // The whole WebSocket frame of a text, built once for every viewer of a broadcast.
    const std::shared_ptr<const std::string>& frameFor(const std::shared_ptr<const std::string>& text) {
        return frames.frame(text, false);
    }
    // The same, compressed once for every viewer that agreed to permessage-deflate.
    const std::shared_ptr<const std::string>& deflatedFrameFor(const std::shared_ptr<const std::string>& text) {
        return frames.frame(text, true);
    }
    // Drops the viewers that hold the most memory in waiting writes or unfinished messages, the longest
    // waiting first, until what all of them hold is back under the limit.
    void enforceHeldLimit();
    // A viewer closed by the server: the line says why, within the connection lines' budget; a close the
    // budget leaves out is counted by its reason and said, with the others, before the next line that
    // goes (and at the server's stop), so that no close goes without a word.
    void logClose(const QString& line, const char* reason) {
        if (connectionLines.allow(now())) {
            sayUnsaidCloses();
            log(line);
        } else {
            ++unsaidCloses[reason];
        }
    }
    // Any other line about viewers' connections, within the same budget; it brings the unsaid closes out.
    void logConnectionLine(const QString& line) {
        if (!connectionLines.allow(now())) return;
        sayUnsaidCloses();
        log(line);
    }
    void sayUnsaidCloses() {
        if (unsaidCloses.empty()) return;
        size_t total = 0;
        QStringList parts;
        for (const auto& [reason, count] : unsaidCloses) {
            total += count;
            parts << QStringLiteral("%1: %2").arg(QString::fromUtf8(reason)).arg(count);
        }
        unsaidCloses.clear();
        log(QStringLiteral("Clients WebSocket fermés sans ligne de journal: %1 (%2)")
                .arg(total)
                .arg(parts.join(QStringLiteral(", "))));
    }
    std::map<std::string, size_t> unsaidCloses;
    // Sends the current state to every viewer (whole, or as a patch to the compact protocol's).
    void pushCurrent();
    // A hook job's answer to the connection that waits for it (gone: nothing).
    void answer(uint64_t token, HttpResponse response);
    void setCurrent(RoomStatePtr state) {
        if (state == currentState) return;  // already set (and perhaps encoded) before its push
        currentState = std::move(state);
        if (currentEncoded) previousEncoded = std::move(currentEncoded);
        patches.note(currentState);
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
    // The last encoding, until the next one is made: it may lend that one its encoded rundown.
    std::shared_ptr<const EncodedState> previousEncoded;
    // The frames of the last change's forms (whole and patch, plain and compressed), whatever order the
    // viewers that take them are served in.
    FrameCache frames;
    HttpRouter router;
    // The compact protocol's patches between the states pushed.
    StatePatches patches;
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
class NetworkServer::Impl::WsSession final : public WebSocketSink, public std::enable_shared_from_this<WsSession> {
public:
    // `deflate`: the viewer agreed to permessage-deflate; its messages go compressed. `compact`: it speaks
    // the compact protocol (a full state, then patches).
    WsSession(tcp::socket&& socket, Impl& core, uint32_t address, bool deflate, bool compact);
    ~WsSession() override;

    // `answer` is the 101 response; `early` any bytes the viewer sent behind its request.
    void start(std::string answer, std::string_view early);

    void send(std::shared_ptr<const std::string> text) override;
    void sendChange(std::shared_ptr<const std::string> full, std::shared_ptr<const std::string> patch) override;

    // Sends a close frame (after the write in flight) and closes for good shortly after.
    void shutdown() { beginClose(kGoingAway); }

    // For the bound on what slow viewers hold: since when a write has waited for this viewer, if one does.
    std::optional<std::chrono::steady_clock::time_point> stuckSince() const;
    size_t inboundHeld() const { return inboundHeld_; }
    // Closed at once to give its memory back.
    void drop();

private:
    static constexpr uint16_t kGoingAway = 1001;
    static constexpr uint16_t kPolicyViolation = 1008;

    static std::string controlFrame(int opcode, std::string_view payload);
    static std::string closeFrame(uint16_t code);

    void beginClose(uint16_t code);

    void schedulePing();
    // Viewers legitimately receive nothing for hours: no idle timeout, but a peer that answers two pings in
    // a row with nothing at all is gone (a cable pulled, a tablet asleep) and gives its descriptor back.
    void onPingTimer();
    // Whether the viewer acknowledged bytes since the last look: one still receiving a long state is
    // alive even though the ping waits behind that write.
    bool tookBytes();

    void doRead();
    // The socket is read after the other ready connections have had their turn (a wait on the socket would
    // not come back for bytes that are already there).
    void readLater();

    void readTurn();

    // False when the reading is over for this viewer.
    bool consume(const char* data, size_t size);

    // Starts a new 10 s window for the control frames and full-state requests counted, once the last is over.
    void advanceCountWindow();
    // Logs why, then closes with `code` once what is being written has left; true (the reading goes on to
    // take the close's answer).
    bool refuse(const QString& line, const char* reason, uint16_t code);

    // The bytes go straight to the socket: `own` are this viewer's, `shared` (if any) are shared with every
    // viewer of a broadcast. Most sends complete at once on the non-blocking socket; only the rest waits
    // for the socket to drain, and then counts towards what slow viewers hold.
    void write(std::string own, std::shared_ptr<const std::string> shared);

    void onWrite(beast::error_code ec);

    void writeNext();

    // A shared text counts once, however many viewers wait with it.
    void holdShared();
    void releaseHeld();

    void end(beast::error_code ec);

    void forceClose();
    // A whole state now, in this viewer's form (its own instant spliced in, compressed if agreed), after
    // `own` (the 101 answer at the start).
    void writeFullState(std::string own);

    tcp::socket socket_;
    Impl& core_;
    net::steady_timer grace_;
    net::steady_timer pingTimer_;
    WsFrameReader reader_;
    uint32_t address_;
    bool deflate_;
    bool compact_;
    bool fullStateDue_ = false;  // compact: a patch was missed (too slow, or asked again): a full state next
    int missedPings_ = 0;
    int queuedBytes_ = 0;  // what the kernel still held for the viewer at the last ping
    std::chrono::steady_clock::time_point lastDrain_ = std::chrono::steady_clock::now();
    ConnectionLines lines_{kMessageLinesPerSecond};
    RateLimiter::Clock::time_point controlWindowStart_;
    uint64_t controlAtWindowStart_ = 0;
    uint64_t fullStateRequests_ = 0;  // compact: resyncs asked for; each costs a whole state
    uint64_t requestsAtWindowStart_ = 0;
    std::string own_;  // being written: this viewer's bytes
    std::shared_ptr<const std::string> shared_;  // being written: bytes shared with other viewers
    std::shared_ptr<const std::string> pending_;  // the newest state not yet written
    const std::string* heldFrame_ = nullptr;  // shared_ while its write waits for the socket
    size_t heldSize_ = 0;
    std::chrono::steady_clock::time_point stuckSince_;
    size_t inboundHeld_ = 0;
    uint16_t closeCode_ = 0;
    bool writing_ = false;
    bool readPaused_ = false;  // a pong is owed and cannot leave yet
    bool closed_ = false;
    bool closing_ = false;  // a close frame is due: states are refused
    bool closeSent_ = false;
    bool closeAfterWrite_ = false;  // the viewer closed first, or broke the protocol: no answer to wait for
};

class NetworkServer::Impl::HttpSession final : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, Impl& core, uint32_t address);
    ~HttpSession() { --core_.httpOpen; }

    void start() { doRead(); }

    void close();

    // Waiting for a request (or for the rest of one): the first kind of connection to give way.
    bool idle() const { return !closed_ && !writing_; }
    std::chrono::steady_clock::time_point lastActive() const { return lastActive_; }

private:
    void doRead();

    void onRead(beast::error_code ec);

    // A route hook's request: its answer is given here, or its job goes to the GUI thread and the answer
    // comes back through answerJob. The connection reads nothing meanwhile.
    void hooked(const RouteHook& hook, HttpRequest req, const http::request<http::string_body>& request);

public:
    void answer(HttpResponse response);

private:
    void sendError(int status, const char* text, std::pair<const char*, const char*> extraHeader = {});

    void write(HttpResponse response, bool head, bool keepAlive, unsigned version);

    // A hosted file goes out a small chunk at a time, read as it is sent: memory per download stays at the
    // chunk size, and the deadline restarts with every chunk, so a slow but steady viewer is never cut off.
    void writeFile(const HttpResponse& response, bool keepAlive, unsigned version);
    void writeChunk(std::shared_ptr<http::response<http::file_body>> message,
                    std::shared_ptr<http::response_serializer<http::file_body>> serializer, bool keepAlive);

    void afterWrite(beast::error_code ec, bool keepAlive);

    // Half-close, then read what the client still sends, so that unread bytes do not turn the close into
    // a reset that destroys the response on its way.
    void drainAndClose();
    void doDrain();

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

}  // namespace cuevane
