#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace cuevane {

// Why a redirect from `from` to `to` is not followed, or nothing when it may be: only http(s), and another
// host only when the rule allows it. The one rule for both clients of the automations.
std::optional<QString> refusedRedirect(const QUrl& from, const QUrl& to, bool allowOtherHosts);

// Plain http:// requests for the automations, on a thread and an event loop of their own (Boost.Beast):
// connections kept open per target and reused, no queue behind a handful of connections per host, no hop
// through another thread per request. Each request has a deadline for the whole exchange, redirects are
// checked one by one (http here; another host only when allowed; at most 5), and the answer's body is read
// and dropped (64 KB at most).
class PlainHttpClient {
public:
    struct Request {
        QByteArray method;
        QUrl url;
        QByteArray body;
        QByteArray contentType;
        int timeoutMs = 2000;
        bool allowOtherHosts = false;
    };
    // ok, and what to say: "HTTP 200", "pas de réponse en 300 ms", "redirection … refusée"…
    using Done = std::function<void(bool ok, const QString& detail)>;

    PlainHttpClient();
    ~PlainHttpClient();
    PlainHttpClient(const PlainHttpClient&) = delete;
    PlainHttpClient& operator=(const PlainHttpClient&) = delete;

    // Thread-safe; returns at once. `done` is called on the client's thread.
    void send(Request request, Done done);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace cuevane
