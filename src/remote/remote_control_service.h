#pragma once

#include "core/support/log_budget.h"
#include "remote/control_command.h"
#include "server/http_types.h"
#include "show/state/provider_container.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

namespace cuevane {

class CuevaneServer;
class Preferences;
class RoomStateNotifier;
class ServerNotifier;
class UdpReceiver;

// Remote control for button panels and show-control systems, off by default: HTTP on the running viewer
// server ("/api/control/…", with the key) and OSC on its own UDP port (from the senders the operator
// lists; loopback only when the list is empty). Every action runs the console's own operation, writes one
// log line naming its source, and is announced (remoteActionReceived) for the title bar.
class RemoteControlService : public QObject {
    Q_OBJECT
public:
    RemoteControlService(RoomStateNotifier& room, ServerNotifier& servers, Preferences& preferences, QObject* parent = nullptr);
    ~RemoteControlService() override;

    struct Settings {
        bool enabled = false;
        QString key;
        int oscPort = 8000;
        QString allowedSenders;  // comma- or blank-separated IPv4 addresses
    };
    const Settings& settings() const { return settings_; }

    void setEnabled(bool enabled);
    // A new random key; the old one stops working at once.
    void regenerateKey();
    void setOscPort(int port);
    void setAllowedSenders(const QString& senders);

    // Runs a command from a remote source ("HTTP 192.168.1.30", "OSC 10.0.0.5"): the answer for HTTP.
    HttpResponse run(const ControlCommand& command, const QString& source);
    // Handles one OSC datagram (public for the tests of the filter and the parser).
    void onOscDatagram(QByteArrayView datagram, const QHostAddress& from);

    bool oscListening() const;
    // The OSC port could not be opened because another program holds it.
    bool oscPortBusy() const { return oscBusy_; }
    quint16 oscPort() const;
    // OSC datagrams dropped: malformed, bundles, unknown addresses, refused senders.
    qint64 droppedOsc() const { return droppedOsc_; }
    bool senderAllowed(const QHostAddress& sender) const;

    void dispose();

signals:
    void remoteActionReceived(const QString& source, const QString& action);
    void settingsChanged();

private:
    void load();
    void configure(CuevaneServer* server);
    void apply();
    void store(const QString& key, const QString& value);
    static QString newKey();

    RoomStateNotifier& room_;
    ServerNotifier& servers_;
    Preferences& preferences_;
    Settings settings_;
    QPointer<UdpReceiver> osc_;
    qint64 droppedOsc_ = 0;
    bool oscBusy_ = false;
    bool disposed_ = false;
    // One line per action, within bounds whatever a sender's rate.
    LogBudget lines_{QStringLiteral("contrôle à distance"), 300, 2};
};

extern const Provider<RemoteControlService> remoteControlProvider;

}  // namespace cuevane
