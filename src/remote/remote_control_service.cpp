/*
 * Connects remote control to the viewer server, to a UDP socket and to the room. The settings,
 * read from the preferences, decide what the HTTP hook is given and whether the OSC socket is
 * open; a setter changes them in memory, saves them and, where a listener depends on them, calls
 * apply() to bring hook and socket into line. Commands from both ways in meet in run(), which
 * refuses them on a standby and otherwise applies them to the room and announces them.
 */
#include "remote/remote_control_service.h"

#include "core/support/log.h"
#include "platform/platform_registry.h"
#include "platform/preferences.h"
#include "remote/control_routes.h"
#include "remote/osc_message.h"
#include "server/server_provider.h"
#include "show/state/room_state_provider.h"
#include "timecode/udp_receiver.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace cuevane {

namespace {
// Names the settings are saved under: after a rename, load() would find nothing there and keep the
// default.
const QString kEnabled = QStringLiteral("remote_control_enabled");
const QString kKey = QStringLiteral("remote_control_key");
const QString kPort = QStringLiteral("remote_osc_port");
const QString kSenders = QStringLiteral("remote_osc_senders");
}  // namespace

RemoteControlService::RemoteControlService(RoomStateNotifier& room, ServerNotifier& servers, Preferences& preferences,
                                           QObject* parent)
    : QObject(parent), room_(room), servers_(servers), preferences_(preferences) {
    // Comes first, because configure() and apply() both work from the loaded settings.
    load();
    connect(&servers_, &ServerNotifier::changed, this, &RemoteControlService::configure);
    configure(&servers_.state());
    apply();
}

RemoteControlService::~RemoteControlService() { dispose(); }

// Reached from the provider's disposal and again from the destructor; the flag makes the second
// call do nothing, and also keeps a later apply() from opening a socket again.
void RemoteControlService::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (osc_) osc_->close();
}

QString RemoteControlService::newKey() {
    // 128 random bits from the system's source, as 32 hexadecimal digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString key;
    // Each word is padded to eight digits, so 0x1f gives "0000001f"; without the zeros the key's
    // length would vary.
    for (quint32 w : words) key += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return key;
}

// An exception ends the reading but not the construction: values read before it are kept, the rest
// stay at their defaults.
void RemoteControlService::load() {
    try {
        settings_.enabled = preferences_.getBool(kEnabled).value_or(false);
        settings_.key = preferences_.getString(kKey).value_or(QString());
        bool ok = false;
        // The port is saved as text. A missing entry or one that is not a number leaves ok false,
        // and with "70000" the range test fails; either way the default port stays.
        const int port = preferences_.getString(kPort).value_or(QString()).toInt(&ok);
        if (ok && port > 0 && port <= 65535) settings_.oscPort = port;
        settings_.allowedSenders = preferences_.getString(kSenders).value_or(QString());
    } catch (const std::exception& e) {
        log("Contrôle à distance: préférences illisibles: " + QString::fromUtf8(e.what()));
    }
}

// A failed save is logged and goes no further, so the new value still holds until the program
// ends.
void RemoteControlService::store(const QString& key, const QString& value) {
    try {
        preferences_.setString(key, value);
    } catch (const std::exception& e) {
        log("Contrôle à distance: sauvegarde impossible (" + key + "): " + QString::fromUtf8(e.what()));
    }
}

void RemoteControlService::setEnabled(bool enabled) {
    // Switching off keeps the key, so switching on again does not force the panels to be set up
    // anew.
    if (enabled && settings_.key.isEmpty()) {
        settings_.key = newKey();  // made on first use
        store(kKey, settings_.key);
    }
    settings_.enabled = enabled;
    try {
        preferences_.setBool(kEnabled, enabled);
    } catch (const std::exception& e) {
        log("Contrôle à distance: sauvegarde impossible: " + QString::fromUtf8(e.what()));
    }
    log(enabled ? QStringLiteral("Contrôle à distance activé") : QStringLiteral("Contrôle à distance désactivé"));
    apply();
}

void RemoteControlService::regenerateKey() {
    settings_.key = newKey();
    store(kKey, settings_.key);
    // Only the start of the key, never the whole of it.
    log("Contrôle à distance: nouvelle clé " + settings_.key.left(4) + "…");
    // The hook was given a copy of the key, so it has to be installed again for the new one to
    // count.
    apply();
}

void RemoteControlService::setOscPort(int port) {
    // Also keeps the narrowing to quint16 in apply() from losing anything.
    if (port <= 0 || port > 65535 || port == settings_.oscPort) return;
    settings_.oscPort = port;
    store(kPort, QString::number(port));
    apply();
}

// No apply() here: senderAllowed() reads the list for each datagram, so a change counts from the
// next one on.
void RemoteControlService::setAllowedSenders(const QString& senders) {
    if (senders == settings_.allowedSenders) return;
    settings_.allowedSenders = senders;
    store(kSenders, senders);
    emit settingsChanged();
}

bool RemoteControlService::senderAllowed(const QHostAddress& sender) const {
    bool isV4 = false;
    const QHostAddress v4(sender.toIPv4Address(&isV4));
    const QHostAddress& from = isV4 ? v4 : sender;
    const QStringList listed = settings_.allowedSenders.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
    // A list of nothing but separators counts as empty too. Once something is listed, loopback
    // gets in only if it is listed as well.
    if (listed.isEmpty()) return from.isLoopback();
    for (const QString& text : listed)
        if (QHostAddress(text) == from) return true;
    return false;
}

void RemoteControlService::configure(CuevaneServer* server) {
    if (!server) return;
    // The server takes "/api/control/" through our hook: it knows nothing of remote control itself.
    QPointer<RemoteControlService> self(this);
    // Replaces the earlier hook of this prefix, so repeated calls leave just one. The enabled flag
    // and the key are copied in as they are now, which is why a change of either must come back
    // through here.
    server->setRouteHook(std::string(ControlRoutes::kPrefix),
                         ControlRoutes::hook({settings_.enabled, settings_.key.toStdString()},
                                             [self](const ControlCommand& command, const QString& peer) {
                                                 // The server keeps the hook and may call it after
                                                 // this service is gone.
                                                 if (!self)
                                                     return ControlRoutes::error(
                                                         503, QStringLiteral("contrôle à distance indisponible"));
                                                 return self->run(command, "HTTP " + peer);
                                             }));
}

void RemoteControlService::apply() {
    configure(&servers_.state());
    const bool wanted = settings_.enabled && !disposed_;
    // A socket already on the right port is left alone, so a new key does not interrupt OSC.
    if (osc_ && (!wanted || osc_->localPort() != settings_.oscPort)) {
        osc_->close();
        // The object lives on until the event loop runs again, in case this call came from its own
        // handler. Clearing osc_ at once lets the block below open the new port in the same pass.
        osc_->deleteLater();
        osc_ = nullptr;
        log(QStringLiteral("Contrôle à distance: écoute OSC arrêtée"));
    }
    if (wanted && !osc_) {
        auto* socket = new UdpReceiver(this);
        QString error;
        // Bound alone: a port shared with another program would hand it our commands.
        oscBusy_ = false;
        if (socket->bind(QHostAddress(QHostAddress::AnyIPv4), quint16(settings_.oscPort), error,
                         UdpReceiver::Sharing::exclusive)) {
            socket->setHandler(
                [this](QByteArrayView datagram, const QHostAddress& from, quint16) { onOscDatagram(datagram, from); });
            osc_ = socket;
            log(QStringLiteral("Contrôle à distance: écoute OSC sur UDP %1").arg(settings_.oscPort));
        } else {
            // Must be read before the socket is deleted. osc_ stays null after a failure, so the
            // next apply() tries again.
            oscBusy_ = socket->addressInUse();
            delete socket;
            log("Contrôle à distance: écoute OSC impossible: " + error);
            if (oscBusy_)
                log(QStringLiteral("Contrôle à distance: le port UDP %1 est déjà utilisé par un autre programme")
                        .arg(settings_.oscPort));
        }
    }
    // Sent after a failed bind too, so that listeners can read oscListening() and oscPortBusy()
    // afresh.
    emit settingsChanged();
}

bool RemoteControlService::oscListening() const { return osc_ && osc_->isBound(); }

// The port really held, or 0 without a socket, whatever the settings ask for.
quint16 RemoteControlService::oscPort() const { return osc_ ? osc_->localPort() : 0; }

void RemoteControlService::onOscDatagram(QByteArrayView datagram, const QHostAddress& from) {
    // The sender is checked before its bytes are parsed. Nothing is sent back over OSC: a refusal
    // only raises the counter.
    if (!settings_.enabled || !senderAllowed(from)) {
        ++droppedOsc_;
        return;
    }
    const ControlParse parsed = parseOscPacket(datagram);
    if (std::holds_alternative<ControlError>(parsed)) {
        ++droppedOsc_;
        return;
    }
    bool isV4 = false;
    const quint32 v4 = from.toIPv4Address(&isV4);
    // The answer is meant for HTTP and is dropped here; a command that run() refuses does not
    // count as a dropped datagram.
    run(std::get<ControlCommand>(parsed), "OSC " + (isV4 ? QHostAddress(v4).toString() : from.toString()));
}

HttpResponse RemoteControlService::run(const ControlCommand& command, const QString& source) {
    if (room_.following()) {
        // A standby changes nothing: the button panel must know, and where to send its commands.
        const QString writer =
            room_.followedWriter().isEmpty() ? QStringLiteral("la régie") : "« " + room_.followedWriter() + " »";
        lines_.log("Contrôle à distance (" + source + "): " + command.name() + " refusé, ce poste suit " + writer);
        return ControlRoutes::error(409,
                                    "ce poste est un poste de secours et suit " + writer + " : envoyez les commandes à la régie");
    }
    // Written before the command is applied, so one that finds no timer leaves its line too.
    lines_.log("Contrôle à distance (" + source + "): " + command.name());
    // On false the caller gets a 400 and no signal is sent: remoteActionReceived stands for a
    // command that was applied.
    if (!command.applyTo(room_)) return ControlRoutes::error(400, QStringLiteral("aucun timer à cette position ou avec cet id"));
    emit remoteActionReceived(source, command.description());
    return ControlRoutes::stateAnswer();
}

const Provider<RemoteControlService> remoteControlProvider{[](ProviderContainer& c) {
                                                               return std::make_unique<RemoteControlService>(
                                                                   c.read(roomStateProvider), c.read(serverProvider),
                                                                   c.platform().get<Preferences>());
                                                           },
                                                           [](RemoteControlService& service) { service.dispose(); }};

}  // namespace cuevane
