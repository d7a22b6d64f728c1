/*
 * Holds the connected sinks in a list and sends each message to them in connection order. An index
 * maps a sink's address to its place in the list, so removal needs no search; the two containers
 * must change together. The broadcasts all end in sendToAll(), which drops the sinks that throw
 * once the loop is over.
 */
#include "server/websocket_hub.h"
#include "core/support/json.h"

#include "core/support/log.h"

#include <QString>

namespace cuevane {

void WebSocketHub::say(const QString& line) const {
    if (logLine) logLine(line);
    else log(line);
}

void WebSocketHub::addClient(const std::shared_ptr<WebSocketSink>& sink) {
    // Adding a sink twice keeps one entry, though the line and the callback still go out.
    if (!index_.count(sink.get())) {
        order_.push_back(sink);
        index_.emplace(sink.get(), std::prev(order_.end()));
    }
    say(QStringLiteral("Client WebSocket connecté. Total: %1").arg(order_.size()));
    if (onCountChanged) onCountChanged(order_.size());
}

void WebSocketHub::erase(WebSocketSink* sink) {
    auto it = index_.find(sink);
    if (it == index_.end()) return;
    // The list entry goes first, since its iterator is stored in the index entry erased next.
    order_.erase(it->second);
    index_.erase(it);
}

void WebSocketHub::removeClient(const std::shared_ptr<WebSocketSink>& sink) {
    // Finds nothing when sendToAll() has already dropped this sink; that is harmless, and the
    // count is reported again.
    erase(sink.get());
    say(QStringLiteral("Client WebSocket déconnecté. Total: %1").arg(order_.size()));
    if (onCountChanged) onCountChanged(order_.size());
}

void WebSocketHub::broadcastState(const Json& state) {
    Json envelope = Json::object();
    envelope["type"] = "state";
    envelope["data"] = state;
    broadcast(envelope);
}

void WebSocketHub::broadcast(const Json& message) { broadcastText(std::make_shared<const std::string>(dumpCompact(message))); }

void WebSocketHub::broadcastText(const std::shared_ptr<const std::string>& text) {
    sendToAll([&text](WebSocketSink& sink) { sink.send(text); });
}

void WebSocketHub::broadcastChange(const std::shared_ptr<const std::string>& full,
                                   const std::shared_ptr<const std::string>& patch) {
    sendToAll([&](WebSocketSink& sink) { sink.sendChange(full, patch); });
}

void WebSocketHub::sendToAll(const std::function<void(WebSocketSink&)>& send) {
    std::vector<std::shared_ptr<WebSocketSink>> failed;
    for (const auto& sink : order_) {
        try {
            send(*sink);
        } catch (const std::exception& e) {
            say("Erreur lors de l'envoi au client: " + QString::fromUtf8(e.what()));
            // Erasing here would invalidate the loop's iterator. The copied pointer also keeps the
            // sink alive until it is erased below.
            failed.push_back(sink);
        }
    }
    for (const auto& sink : failed) {
        erase(sink.get());
        say(QStringLiteral("Client WebSocket déconnecté. Total: %1").arg(order_.size()));
    }
    // One call with the final count: if two of five sinks fail, the lines say 4 and 3, but the
    // callback runs once with 3.
    if (!failed.empty() && onCountChanged) onCountChanged(order_.size());
}

}  // namespace cuevane
