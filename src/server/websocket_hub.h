#pragma once

#include "core/support/json.h"

#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace cuevane {

// The outgoing side of one viewer's WebSocket. send() only queues; it throws when the sink is closed.
class WebSocketSink {
public:
    virtual ~WebSocketSink() = default;
    virtual void send(std::shared_ptr<const std::string> text) = 0;
    // A pushed change in both forms: the whole state, and the patch for the viewers that speak the compact
    // protocol. A viewer that does not gets the whole state.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the overrides keep the patch
    virtual void sendChange(std::shared_ptr<const std::string> full, std::shared_ptr<const std::string> patch) {
        (void)patch;
        send(std::move(full));
    }
};

class SinkClosedError : public std::runtime_error {
public:
    SinkClosedError() : std::runtime_error("Bad state: StreamSink is closed") {}
};

// The connected viewers of one server, in connection order. Lives on the network thread.
class WebSocketHub {
public:
    void addClient(const std::shared_ptr<WebSocketSink>& sink);
    void removeClient(const std::shared_ptr<WebSocketSink>& sink);

    // {"type":"state","data":state}, encoded once for every client.
    void broadcastState(const Json& state);
    void broadcast(const Json& message);
    // An already encoded message: the one copy is shared by every client's queue.
    void broadcastText(const std::shared_ptr<const std::string>& text);
    // A change, each form encoded once: every client takes the one it speaks.
    void broadcastChange(const std::shared_ptr<const std::string>& full, const std::shared_ptr<const std::string>& patch);

    size_t clientCount() const { return order_.size(); }

    // Told the new count after every change (the server keeps it readable from other threads).
    std::function<void(size_t)> onCountChanged;
    // Where the hub's lines go (the server bounds them); the log itself when not set.
    std::function<void(const QString&)> logLine;

private:
    void sendToAll(const std::function<void(WebSocketSink&)>& send);
    void erase(WebSocketSink* sink);
    void say(const QString& line) const;
    std::list<std::shared_ptr<WebSocketSink>> order_;
    std::unordered_map<WebSocketSink*, std::list<std::shared_ptr<WebSocketSink>>::iterator> index_;
};

}  // namespace cuevane
