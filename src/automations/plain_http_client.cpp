/*
 * Sends GET and POST requests over plain TCP and reports the outcome as a flag and a short text.
 * send() hands the request to the client's own thread, where an Exchange takes an idle connection
 * or makes one, writes, reads the answer, then finishes or starts again at a redirect's target.
 * Exchanges and the idle store are touched on that one thread, so they need no lock. Each pending
 * handler holds a shared_ptr that keeps its Exchange alive.
 */
#include "automations/plain_http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace cuevane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {
constexpr int kMaxRedirects = 5;
constexpr uint64_t kMaxAnswerBytes = uint64_t{64} * 1024;
// Connections kept open for the next request (20 rules to one desk need 20 at once): a bound per target
// and in all, none older than this.
constexpr size_t kIdlePerTarget = 32;
constexpr size_t kIdleInAll = 128;
constexpr auto kIdleFor = std::chrono::seconds(30);
}  // namespace

// The thread is declared last so that io, work and the idle store exist before run() starts;
// `work` keeps run() from returning when there is nothing to do.
struct PlainHttpClient::Impl {
    struct Idle {
        std::unique_ptr<beast::tcp_stream> stream;
        SteadyClock::time_point since;
    };
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::map<std::string, std::vector<Idle>> idle;
    size_t idleCount = 0;
    std::thread thread{[this] { io.run(); }};

    // Newest first: when the newest is too old the others are older still, so the loop empties the
    // list and closes them. is_open() speaks for this end alone; a connection the server has
    // closed can still be handed out, and retryOnNew() deals with that.
    std::unique_ptr<beast::tcp_stream> take(const std::string& target) {
        auto it = idle.find(target);
        while (it != idle.end() && !it->second.empty()) {
            Idle entry = std::move(it->second.back());
            it->second.pop_back();
            --idleCount;
            if (SteadyClock::now() - entry.since < kIdleFor && entry.stream->socket().is_open()) return std::move(entry.stream);
        }
        return nullptr;
    }
    void keep(const std::string& target, std::unique_ptr<beast::tcp_stream> stream) {
        auto& list = idle[target];
        if (list.size() >= kIdlePerTarget || idleCount >= kIdleInAll) return;  // closed as it goes
        stream->expires_never();
        list.push_back({std::move(stream), SteadyClock::now()});
        ++idleCount;
    }
};

namespace {

// One request and its redirects, alive as long as an operation holds it.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    // The deadline is one point in time for all hops: with timeoutMs 2000, a redirect that arrives
    // after 1500 ms leaves 500 ms for the rest. It is computed from request_, which must stay
    // declared before deadline_.
    Exchange(PlainHttpClient::Impl& client, PlainHttpClient::Request request, PlainHttpClient::Done done)
        : client_(client),
          resolver_(client.io),
          resolveDeadline_(client.io),
          request_(std::move(request)),
          done_(std::move(done)),
          deadline_(SteadyClock::now() + std::chrono::milliseconds(request_.timeoutMs)) {}

    void start(const QUrl& url) {
        url_ = url;
        // The default port is written out, so a URL with no port and one with port 80 share the
        // connections kept under "desk:80".
        target_ = url.host().toStdString() + ':' + std::to_string(url.port(80));
        if ((stream_ = client_.take(target_))) {
            reused_ = true;
            return sendRequest();
        }
        connectNew();
    }

private:
    void connectNew() {
        reused_ = false;
        stream_ = std::make_unique<beast::tcp_stream>(client_.io);
        // A name server that does not answer is bound by the same deadline.
        resolveDeadline_.expires_at(deadline_);
        // A cancelled wait comes back with an error and does nothing. No error means the deadline
        // has passed: cancelling the resolver makes onResolved() run with operation_aborted.
        resolveDeadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->resolver_.cancel();
        });
        resolver_.async_resolve(
            url_.host().toStdString(), std::to_string(url_.port(80)),
            [self = shared_from_this()](beast::error_code ec, const tcp::resolver::results_type& r) { self->onResolved(ec, r); });
    }

    // Calls `done` at most once, since done_ is emptied first. When onRead() has given the
    // connection to the idle store, stream_ is null and close() leaves that connection alone.
    void finish(bool ok, const QString& detail) {
        if (!done_) return;
        close();
        auto done = std::move(done_);
        done_ = nullptr;
        done(ok, detail);
    }

    void close() {
        if (!stream_) return;
        beast::error_code ignored;
        stream_->socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_->close();
        stream_.reset();
    }

    QString failure(const beast::error_code& ec) const {
        if (ec == beast::error::timeout) return QStringLiteral("pas de réponse en %1 ms").arg(request_.timeoutMs);
        if (ec == asio::error::connection_refused) return QStringLiteral("connexion refusée");
        if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again)
            return QStringLiteral("hôte inconnu « %1 »").arg(url_.host());
        return QString::fromStdString(ec.message());
    }

    // A kept connection the server has closed meanwhile: the request goes again on a new one.
    bool retryOnNew(const beast::error_code& ec) {
        // After a timeout no time is left for a retry, and a complete header means the server did
        // answer. connectNew() clears reused_, so a new connection that fails is not retried.
        if (!reused_ || ec == beast::error::timeout || (parser_ && parser_->is_header_done())) return false;
        close();
        connectNew();
        return true;
    }

    void onResolved(beast::error_code ec, const tcp::resolver::results_type& results) {
        resolveDeadline_.cancel();
        // Only the deadline timer cancels the resolver, so an abort is reported as a timeout.
        if (ec == asio::error::operation_aborted) return finish(false, failure(beast::error::timeout));
        if (ec) return finish(false, failure(ec));
        stream_->expires_at(deadline_);
        stream_->async_connect(results, [self = shared_from_this()](beast::error_code e, const tcp::endpoint&) {
            if (e) return self->finish(false, self->failure(e));
            self->sendRequest();
        });
    }

    void sendRequest() {
        stream_->expires_at(deadline_);
        // Built afresh because retries and redirects come back here; a member because
        // async_write() needs it until its handler runs.
        message_ = {};
        message_.version(11);
        message_.method(request_.method == "GET" ? http::verb::get : http::verb::post);
        // The target is path and query: "/go?x=1#end" is sent as "/go?x=1", an empty path as "/".
        const QByteArray path = url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        message_.target(path.isEmpty() ? std::string("/") : path.toStdString());
        message_.set(http::field::host, url_.authority(QUrl::FullyEncoded).toStdString());
        message_.set(http::field::user_agent, "Cuevane");
        if (request_.method != "GET") {
            if (!request_.contentType.isEmpty()) message_.set(http::field::content_type, request_.contentType.toStdString());
            message_.body() = request_.body.toStdString();
        }
        message_.prepare_payload();
        http::async_write(*stream_, message_, [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e && self->retryOnNew(e)) return;
            if (e) return self->finish(false, self->failure(e));
            self->readAnswer();
        });
    }

    void readAnswer() {
        parser_.emplace();
        parser_->body_limit(kMaxAnswerBytes);
        buffer_.consume(buffer_.size());
        http::async_read(*stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code e, std::size_t) { self->onRead(e); });
    }

    void onRead(beast::error_code ec) {
        if (ec && retryOnNew(ec)) return;
        // The status is what counts; a long answer is not waited for.
        if (ec && !(parser_->is_header_done() && (ec == http::error::body_limit || ec == beast::error::timeout)))
            return finish(false, failure(ec));
        // The header is complete here, the body perhaps not: a 200 with more than 64 KB of body is
        // still "HTTP 200".
        const unsigned status = parser_->get().result_int();
        // An answer cut short, or bytes left after it, would be taken for the start of the next
        // answer, so such a connection is not kept.
        if (!ec && parser_->keep_alive() && buffer_.size() == 0) client_.keep(target_, std::move(stream_));
        if (status >= 300 && status < 400) return redirect(status);
        finish(status >= 200 && status < 300, QStringLiteral("HTTP %1").arg(status));
    }

    void redirect(unsigned status) {
        const auto location = parser_->get().find(http::field::location);
        if (location == parser_->get().end()) return finish(false, QStringLiteral("HTTP %1").arg(status));
        // A relative Location such as "/b" stays on the current host and port.
        const QUrl to =
            url_.resolved(QUrl(QString::fromUtf8(location->value().data(), static_cast<qsizetype>(location->value().size()))));
        if (const auto why = refusedRedirect(url_, to, request_.allowOtherHosts)) return finish(false, *why);
        if (to.scheme() != QLatin1String("http"))
            return finish(false, QStringLiteral("redirection vers %1 : mettez cette adresse dans la règle").arg(to.toString()));
        // The fifth redirect is still followed, the sixth is not.
        if (++redirects_ > kMaxRedirects) return finish(false, QStringLiteral("trop de redirections"));
        close();
        // Otherwise retryOnNew() would take the previous hop's header for this one's and refuse to
        // retry.
        parser_.reset();
        start(to);
    }

    PlainHttpClient::Impl& client_;
    tcp::resolver resolver_;
    asio::steady_timer resolveDeadline_;
    std::unique_ptr<beast::tcp_stream> stream_;
    PlainHttpClient::Request request_;
    PlainHttpClient::Done done_;
    SteadyClock::time_point deadline_;
    QUrl url_;
    std::string target_;
    bool reused_ = false;
    http::request<http::string_body> message_;
    std::optional<http::response_parser<http::string_body>> parser_;
    beast::flat_buffer buffer_;
    int redirects_ = 0;
};

}  // namespace

// The scheme is checked first, so allowOtherHosts does not open other schemes. Ports are not
// compared: going from port 80 to 8000 on one host passes.
std::optional<QString> refusedRedirect(const QUrl& from, const QUrl& to, bool allowOtherHosts) {
    if (to.scheme() != QLatin1String("http") && to.scheme() != QLatin1String("https"))
        return QStringLiteral("redirection refusée vers « %1 »").arg(to.scheme());
    if (to.host() != from.host() && !allowOtherHosts)
        return QStringLiteral("redirection vers un autre hôte refusée (%1)").arg(to.host());
    return std::nullopt;
}

PlainHttpClient::PlainHttpClient() : impl_(std::make_unique<Impl>()) {}

// stop() makes run() return without waiting for the exchanges under way; those left unfinished
// never call `done`. Must not run on the client's own thread, from inside a `done`, because that
// thread cannot join itself.
PlainHttpClient::~PlainHttpClient() {
    impl_->work.reset();
    impl_->io.stop();
    impl_->thread.join();
}

void PlainHttpClient::send(Request request, Done done) {
    asio::post(impl_->io, [client = impl_.get(), request = std::move(request), done = std::move(done)]() mutable {
        // Copied before the request is moved away below. The raw Impl pointer stays valid because
        // the destructor joins the thread before impl_ goes.
        const QUrl url = request.url;
        std::make_shared<Exchange>(*client, std::move(request), std::move(done))->start(url);
    });
}

}  // namespace cuevane
