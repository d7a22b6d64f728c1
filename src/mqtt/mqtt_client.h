#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cuevane {

// MQTT 5 user properties (name, value), in the packet beside the payload.
using MqttProperties = std::vector<std::pair<std::string, std::string>>;

struct MqttOptions {
    QString host = QStringLiteral("localhost");
    int port = 1883;
    bool tls = false;
    QString caFile;  // empty: the system's authorities
    QString user;
    QString password;
    // Published retained when the connection ends: by the broker as the will, or by us on an orderly stop.
    std::string willTopic;
    std::string willPayload;
    // Asked of the broker (MQTT 5): it never sends us a larger packet. 0 asks nothing.
    uint32_t maxIncomingPacket = 0;
    int keepAliveSeconds = 10;
    // The user properties of every message published, the will's included, made on the client's thread from
    // the message as it leaves (its seal); none adds nothing.
    std::function<MqttProperties(const std::string& topic, const std::string& payload)> seal;
};

enum class MqttStatus { connecting, connected, unreachable, refusedCredentials, refusedOther, tlsFailed };

// What the broker sent, handled on the client's own thread (decoding stays off the GUI thread).
using MqttMessageHandler =
    std::function<void(const std::string& topic, std::string_view payload, bool retained, const MqttProperties& properties)>;
// A payload made on the client's thread when it is about to be sent; none skips it.
using MqttPayload = std::function<std::optional<std::string>()>;

// One connection to an MQTT broker (libmosquitto, MQTT 5), run on its own thread: connecting, reading and
// writing never wait on the caller's thread, whatever the broker does. Reconnects by itself with a backoff
// from 1 s to 30 s. Publishing keeps only the newest payload per topic, and at most a few messages wait for
// the broker's acknowledgement: a slow broker costs a bounded amount of memory.
class MqttClient : public QObject {
    Q_OBJECT
public:
    MqttClient(MqttOptions options, MqttMessageHandler onMessage, QObject* parent = nullptr);
    // Publishes the will itself and disconnects, waiting a moment at most.
    ~MqttClient() override;

    // Filters subscribed at every connection (noLocal: not our own messages); before start().
    void subscribe(std::string filter, bool noLocal = false);
    void start();

    // Sent (QoS 1) once connected and the gate is open; a newer payload for the same topic replaces one
    // not sent yet.
    void publish(std::string topic, MqttPayload payload, bool retain = true, MqttProperties properties = {});
    // Publishing waits while the gate is closed (the subscriptions and the probe do not).
    void setGate(bool open);
    // An empty message (QoS 1, not retained): probed() when the broker has acknowledged it, which comes after
    // every retained message of the subscriptions made before it.
    void probe(std::string topic);
    // The next orderly end leaves without saying the will (another one now speaks for the show).
    void leaveSilently();

    MqttStatus status() const { return status_; }
    int retryInSeconds() const { return retryIn_; }
    const QString& detail() const { return detail_; }

signals:
    void statusChanged(cuevane::MqttStatus status);
    void probed();

private:
    struct Shared;
    void report(MqttStatus status, int retryIn, const QString& detail);

    std::shared_ptr<Shared> shared_;
    MqttStatus status_ = MqttStatus::connecting;
    int retryIn_ = 0;
    QString detail_;
};

}  // namespace cuevane
