#pragma once

#include "automations/plain_http_client.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <variant>

class QNetworkAccessManager;
class QThread;
class QUdpSocket;

namespace cuevane {

struct OutgoingOsc {
    QString host;
    quint16 port = 0;
    QByteArray packet;
};
using OutgoingHttp = PlainHttpClient::Request;
struct Outgoing {
    QString ruleId;
    std::variant<OutgoingOsc, OutgoingHttp> what;
};

// Sends the automations' datagrams and requests on its own thread, so that a slow or dead target never
// holds the console or the viewers. Each request is bounded in time; a rule has at most a few requests
// under way (more are refused, not queued); a redirect leaves for another host only when the rule allows
// it, and never for anything but http(s). Results come back on the owner's thread.
class AutomationSender : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxInFlightPerRule = 4;

    explicit AutomationSender(QObject* parent = nullptr);
    ~AutomationSender() override;

    // Thread-safe; returns at once. An event's messages go together: one wake-up of the sender's thread.
    void send(QList<Outgoing> outgoing);

signals:
    // ok false: detail says why ("pas de réponse en 2 s", "HTTP 500"…). ok true: detail says what answered.
    void finished(const QString& ruleId, bool ok, const QString& detail);

private:
    class Worker;
    std::unique_ptr<QThread> thread_;
    Worker* worker_;
};

}  // namespace cuevane
