/*
 * Ties the show held by this process to an MQTT broker, either as the writer that publishes it or
 * as a follower that reads it. restart() builds a client and an Inbox for the current settings and
 * role; onMessage() checks and sorts what arrives on the client's thread, then queues the outcome
 * to this object's thread. There roles_ turns each event into a step that act() carries out, and
 * armDeadline() sets the timer for its next date. A writer opens its gate only after the broker
 * has answered its probe, and a change of role always goes through a new client.
 */
#include "mqtt/mqtt_link.h"

#include "mqtt/show_seal.h"

#include "core/support/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/standard_directories.h"
#include "server/encoded_state.h"
#include "server/file_hosting_service.h"
#include "show/state/room_state_provider.h"
#include "show/storage/export_import_service.h"
#include "show/storage/file_io.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <cstdlib>

namespace cuevane {

namespace {
// Names under which the settings are saved: after a rename, the value saved under the old name is
// no longer read and load() falls back to its default.
const QString kEnabled = QStringLiteral("mqtt_enabled");
const QString kHost = QStringLiteral("mqtt_host");
const QString kPort = QStringLiteral("mqtt_port");
const QString kTls = QStringLiteral("mqtt_tls");
const QString kCaFile = QStringLiteral("mqtt_ca_file");
const QString kUser = QStringLiteral("mqtt_user");
const QString kPassword = QStringLiteral("mqtt_password");
const QString kShow = QStringLiteral("mqtt_show");
const QString kStation = QStringLiteral("mqtt_station");
const QString kStandby = QStringLiteral("mqtt_standby");
const QString kAutoTakeover = QStringLiteral("mqtt_auto_takeover");
const QString kTakeoverDelay = QStringLiteral("mqtt_takeover_delay_ms");
const QString kTerm = QStringLiteral("mqtt_term");
const QString kShowKey = QStringLiteral("mqtt_show_key");
const QString kCheckKey = QStringLiteral("mqtt_check_key");
const QString kHostedPrefix = QStringLiteral("/hosted_images/");

// The hosted file an image address of the customization names, as it stands in the address; none for
// an outside address or a name that cannot stand in a topic.
std::optional<QString> hostedName(const std::optional<QString>& url) {
    // The name stays encoded: "/hosted_images/logo%20a.png" gives "logo%20a.png".
    if (!url || !url->startsWith(kHostedPrefix)) return std::nullopt;
    const QString name = url->mid(kHostedPrefix.size());
    // A slash would add a topic level, which the follower's "files/+" does not match; MQTT forbids
    // "+" and "#" in a topic that is published to.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('+')) || name.contains(QLatin1Char('#')))
        return std::nullopt;
    return name;
}
}  // namespace

MqttLink::MqttLink(RoomStateNotifier& room, Preferences* preferences, const StandardDirectories* directories, const Clock& clock,
                   QObject* parent)
    : QObject(parent), room_(room), preferences_(preferences), directories_(directories), clock_(clock) {
    steady_.start();
    load();
    if (settings_.enabled && needsKey(settings_)) {
        // A show named before keys existed gets its key now; its standbys and relays need it from now on.
        settings_.showKey = ShowKey::generate();
        store();
        log(QStringLiteral("MQTT: clé du spectacle créée pour « %1 » (Configuration → Réseau de spectacle : à donner aux postes "
                           "de secours et aux relais)")
                .arg(settings_.show));
    }
    // A name found taken is tried again after 30 s. Passing true keeps nameTaken_, so the panel
    // goes on saying so during the new check and the log does not repeat it.
    recheck_.setSingleShot(true);
    recheck_.setInterval(30000);
    connect(&recheck_, &QTimer::timeout, this, [this] { restart(true); });
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);  // never before the delay the operator chose
    connect(&deadline_, &QTimer::timeout, this, &MqttLink::onDeadline);
    heartbeat_.setInterval(1000);
    connect(&heartbeat_, &QTimer::timeout, this, [this] {
        if (!client_ || !publishing()) return;
        // The function given to publish() runs on the client's thread, so it captures the clock
        // and not this object; the clock must outlive that thread. The instant is read as the
        // message leaves, and the message is not retained, since a heartbeat kept by the broker
        // would look like a sign of life.
        const Clock* clock = &clock_;
        client_->publish(
            topic("heartbeat"), [clock] { return std::optional<std::string>(std::to_string(clock->nowMs())); }, false);
    });
    // While the writer is known to be offline, bannerText() counts the seconds; this signal makes
    // the count move.
    bannerTick_.setInterval(1000);
    connect(&bannerTick_, &QTimer::timeout, this, &MqttLink::statusChanged);
    // Each committed change is offered to publishState(), which lets it go unless this post is a
    // writer with a client.
    connect(&room_, &RoomStateNotifier::committed, this,
            [this](const RoomStatePtr&, const RoomStatePtr& next) { publishState(next); });
    roles_.setStation(stationName());
    roles_.setAutoTakeover(settings_.autoTakeover, settings_.takeoverDelayMs);
    // Set directly rather than through setRole(), so no roleChanged goes out during construction.
    // The role has to be in place before restart(), which chooses the will and the subscriptions
    // from it.
    announcedRole_ = settings_.enabled && settings_.standby ? Role::follower : Role::writer;
    roles_.setRole(announcedRole_);
    room_.setFollowing(role() == Role::follower);
    restart();
}

MqttLink::~MqttLink() = default;

bool MqttLink::validShowName(const QString& name) {
    // The name becomes part of every topic of the show, so the characters with a meaning there
    // ("/", "+", "#") are not among those listed.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

QString MqttLink::stationName() const {
    return settings_.station.trimmed().isEmpty() ? QHostInfo::localHostName() : settings_.station.trimmed();
}

void MqttLink::load() {
    if (!preferences_) return;
    // A failure midway keeps what was read before it, and the defaults for the rest.
    try {
        settings_.enabled = preferences_->getBool(kEnabled).value_or(false);
        settings_.host = preferences_->getString(kHost).value_or(settings_.host);
        bool ok = false;
        const int port = preferences_->getString(kPort).value_or(QString()).toInt(&ok);
        // A missing or unreadable number leaves ok false and the default in place; "70000" is read
        // but falls outside the range, with the same result.
        if (ok && port > 0 && port <= 65535) settings_.port = port;
        settings_.tls = preferences_->getBool(kTls).value_or(false);
        settings_.caFile = preferences_->getString(kCaFile).value_or(QString());
        settings_.user = preferences_->getString(kUser).value_or(QString());
        settings_.password = preferences_->getString(kPassword).value_or(QString());
        settings_.show = preferences_->getString(kShow).value_or(QString());
        settings_.station = preferences_->getString(kStation).value_or(QString());
        settings_.standby = preferences_->getBool(kStandby).value_or(false);
        settings_.autoTakeover = preferences_->getBool(kAutoTakeover).value_or(false);
        const int delay = preferences_->getString(kTakeoverDelay).value_or(QString()).toInt(&ok);
        // The same bounds as in apply(); a saved value outside them is ignored rather than
        // clamped.
        if (ok && delay >= 500 && delay <= 60000) settings_.takeoverDelayMs = delay;
        settings_.showKey = preferences_->getString(kShowKey).value_or(QString());
        // Without a saved choice the check is on.
        settings_.checkKey = preferences_->getBool(kCheckKey).value_or(true);
        const qulonglong term = preferences_->getString(kTerm).value_or(QString()).toULongLong(&ok);
        // The term outlives the process. The whole object is replaced here, which is why the
        // constructor sets the station, the takeover delay and the role after load().
        if (ok && term > 0) roles_ = StandbyRoles(QString(), Role::writer, term);
    } catch (const std::exception& e) {
        log("MQTT: préférences illisibles: " + QString::fromUtf8(e.what()));
    }
}

void MqttLink::store() {
    if (!preferences_) return;
    try {
        preferences_->setBool(kEnabled, settings_.enabled);
        preferences_->setString(kHost, settings_.host);
        preferences_->setString(kPort, QString::number(settings_.port));
        preferences_->setBool(kTls, settings_.tls);
        preferences_->setString(kCaFile, settings_.caFile);
        preferences_->setString(kUser, settings_.user);
        // Kept like the remote-control key: in the owner-only preferences, never in the log.
        preferences_->setString(kPassword, settings_.password);
        preferences_->setString(kShow, settings_.show);
        preferences_->setString(kStation, settings_.station);
        preferences_->setBool(kStandby, settings_.standby);
        preferences_->setBool(kAutoTakeover, settings_.autoTakeover);
        preferences_->setString(kTakeoverDelay, QString::number(settings_.takeoverDelayMs));
        // The term belongs to roles_ and not to the settings, but it is saved with them: act()
        // calls store() on a takeover for its sake.
        preferences_->setString(kTerm, QString::number(roles_.term()));
        // Like the password: in the owner-only preferences, never in the log.
        preferences_->setString(kShowKey, settings_.showKey);
        preferences_->setBool(kCheckKey, settings_.checkKey);
    } catch (const std::exception& e) {
        log("MQTT: sauvegarde des réglages impossible: " + QString::fromUtf8(e.what()));
    }
}

// Returns the message for the operator, or none once the settings are in force. The checks all
// come before the first change, so a refused form leaves the current settings and the connection
// as they were.
std::optional<QString> MqttLink::apply(const Settings& settings) {
    // An empty name passes only while the link is disabled.
    if (settings.enabled || !settings.show.isEmpty()) {
        if (!validShowName(settings.show))
            return QStringLiteral("Nom du spectacle : lettres, chiffres et « - » seulement (64 au plus)");
    }
    if (settings.port <= 0 || settings.port > 65535) return QStringLiteral("Port du broker : de 1 à 65535");
    if (settings.enabled && settings.host.trimmed().isEmpty()) return QStringLiteral("Adresse du broker manquante");
    if (settings.takeoverDelayMs < 500 || settings.takeoverDelayMs > 60000)
        return QStringLiteral("Délai de prise de main : de 0,5 à 60 s");
    // An empty key passes: a writer gets one made below, and a standby without one is kept off the
    // broker by restart() while the check is on.
    if (!settings.showKey.trimmed().isEmpty() && !ShowKey::parse(settings.showKey))
        return QStringLiteral("Clé du spectacle illisible : collez-la telle que la régie l'affiche (43 caractères)");
    // Unchanged settings still go on when a key has to be made.
    if (settings == settings_ && !needsKey(settings)) return std::nullopt;
    // Both comparisons need the old settings, so they come before settings_ is replaced.
    const bool roleChanges = settings.standby != settings_.standby || settings.enabled != settings_.enabled;
    const bool connectionChanges = [&] {
        // The two takeover fields are made equal before comparing: a delay moved from 3000 to 5000
        // ms alone does not cost the connection. A field added to Settings counts as a connection
        // change unless it is evened out here too, provided that its comparison covers the field.
        Settings a = settings, b = settings_;
        a.autoTakeover = b.autoTakeover;
        a.takeoverDelayMs = b.takeoverDelayMs;
        return !(a == b);
    }();
    settings_ = settings;
    settings_.host = settings_.host.trimmed();
    settings_.showKey = settings_.showKey.trimmed();
    if (needsKey(settings_)) {
        settings_.showKey = ShowKey::generate();
        log(QStringLiteral("MQTT: clé du spectacle créée pour « %1 » (Configuration → Réseau de spectacle : à donner aux postes "
                           "de secours et aux relais)")
                .arg(settings_.show));
    }
    roles_.setStation(stationName());
    roles_.setAutoTakeover(settings_.autoTakeover, settings_.takeoverDelayMs);
    store();
    // Only a change of standby or enabled sets the role again. A role taken or given up while
    // running is not written into settings_, so it survives a change of, say, the host. Both
    // fields also count as connection changes, so restart() follows and builds the client for the
    // new role.
    if (roleChanges) setRole(settings_.enabled && settings_.standby ? Role::follower : Role::writer);
    if (connectionChanges) restart();
    else emit statusChanged();
    return std::nullopt;
}

// A writer's show, once named, has its key: made here, never asked of the operator.
bool MqttLink::needsKey(const Settings& settings) {
    return !settings.standby && !settings.show.isEmpty() && settings.showKey.trimmed().isEmpty();
}

std::string MqttLink::topic(const char* leaf) const {
    return (topicRoot(settings_.show) + QLatin1Char('/')).toStdString() + leaf;
}

void MqttLink::setRole(Role role) {
    // Compared with the role last announced and not with roles_, which may hold the new role
    // already when a takeover or a step down arrives here; the signal would then be lost.
    const bool changed = role != announcedRole_;
    announcedRole_ = role;
    if (roles_.role() != role) roles_.setRole(role);
    room_.setFollowing(role == Role::follower);
    if (role == Role::writer) bannerTick_.stop();
    // The dates to wait for depend on the role, so the timer is set again from roles_.
    armDeadline();
    if (changed) emit roleChanged();
}

// What the client's thread keeps of one connection: the key, the order of each topic's seals, the followed
// show and the images received. Made anew with each client.
struct MqttLink::Inbox {
    QByteArray key;  // empty: the check is off
    bool checking = true;
    bool following = false;
    // Full topics, built once so that each message is only compared. The one for files ends with a
    // slash and serves as a prefix.
    std::string online, state, files, standby, heartbeat;
    SealOrder stateOrder, onlineOrder, offlineOrder, heartbeatOrder, standbyOrder;
    FollowedShow followed;
    // Null for a writer, and for a follower with no directory to keep images in; files that arrive
    // are then dropped.
    std::unique_ptr<ReceivedFiles> received;
};

void MqttLink::restart(bool recheck) {
    // The old client goes first: its destructor waits for a handler in progress, so no handler of
    // the old connection runs while what follows is reset. Its end may also publish the will,
    // under the old settings.
    client_.reset();
    recheck_.stop();
    deadline_.stop();
    bannerTick_.stop();
    heartbeat_.stop();
    roles_.restarted();
    // Any restart but a recheck starts again with nothing known about the name.
    nameTaken_ = recheck && nameTaken_;
    publishedCustomization_.reset();
    // This return and the one for a missing key leave client_ null; statusText() then works out
    // the reason from the settings.
    if (!settings_.enabled || !validShowName(settings_.show)) {
        emit statusChanged();
        return;
    }
    const bool following = role() == Role::follower;
    const std::optional<QByteArray> key = ShowKey::parse(settings_.showKey);
    if (settings_.checkKey && !key) {
        // Nothing is followed nor published without the key: the panel says why.
        if (lines_.allow()) log(QStringLiteral("MQTT: clé du spectacle manquante ou illisible: ce poste ne se connecte pas"));
        emit statusChanged();
        return;
    }
    MqttOptions options;
    options.host = settings_.host;
    options.port = settings_.port;
    options.tls = settings_.tls;
    options.caFile = settings_.caFile;
    options.user = settings_.user;
    options.password = settings_.password;
    // A standby says nothing of the show's console: only a writer has a will.
    if (!following) {
        options.willTopic = topic("online");
        options.willPayload = "false";
    }
    options.keepAliveSeconds = 5;  // the least the library takes: a writer gone without a word is known within 7.5 s
    options.maxIncomingPacket = kMaxFollowedPacketBytes;
    // The test above guarantees a key whenever the check is on, so it is read only in that case.
    const QByteArray signingKey = settings_.checkKey ? *key : QByteArray();
    // Runs on the client's thread, so the key, the station and the term are copied. They stay
    // those of this client: a new term reaches the seals only through a new client, which is why a
    // takeover ends with restart().
    options.seal = [signingKey, writer = stationName(), term = roles_.term(), clock = &clock_](const std::string& topic,
                                                                                               const std::string& payload) {
        return sealMessage(signingKey, topic, payload, Seal{writer, term, clock->nowMs()});
    };
    // Shared because a std::function must be copyable and an Inbox, with its unique_ptr, is not. A
    // new one for each client starts the order of the seals from nothing.
    auto inbox = std::make_shared<Inbox>();
    inbox->key = signingKey;
    inbox->checking = settings_.checkKey;
    inbox->following = following;
    inbox->online = topic("online");
    inbox->state = topic("state");
    inbox->files = topic("files/");
    inbox->standby = topic("standby");
    inbox->heartbeat = topic("heartbeat");
    if (following && directories_) {
        // Without a directory for the images, the follower still connects and follows the show.
        try {
            inbox->received = std::make_unique<ReceivedFiles>(FileHostingService::getImagesDirectory(*directories_));
        } catch (const std::exception& e) {
            log("MQTT: images reçues non gardées: " + QString::fromUtf8(e.what()));
        }
    }
    refusedSeals_ = 0;
    client_ = std::make_unique<MqttClient>(
        options, [this, inbox](const std::string& t, std::string_view payload, bool retained, const MqttProperties& properties) {
            onMessage(*inbox, t, payload, retained, properties);
        });
    // A writer asks not to be sent what it publishes itself, or its own "true" would look like
    // another post online under its name.
    client_->subscribe(inbox->online, !following);
    client_->subscribe(inbox->state, !following);
    // A follower takes the images and the heartbeats. A writer listens for the address of a
    // standby, which decides whether it sends heartbeats at all.
    if (following) {
        client_->subscribe(inbox->files + "+");
        client_->subscribe(inbox->heartbeat);
    } else client_->subscribe(inbox->standby);
    connect(client_.get(), &MqttClient::statusChanged, this, &MqttLink::onClientStatus);
    connect(client_.get(), &MqttClient::probed, this, &MqttLink::onProbed);
    log(QStringLiteral("MQTT: connexion à %1:%2 pour « %3 »%4")
            .arg(settings_.host)
            .arg(settings_.port)
            .arg(settings_.show, following ? QStringLiteral(" (poste de secours)") : QString()));
    // Last, once the filters are complete and the signals connected: the thread may report as soon
    // as it runs.
    client_->start();
    emit statusChanged();
}

// On the client's thread: what does not carry the show's seal is refused here, before it costs anything.
void MqttLink::onMessage(Inbox& inbox, const std::string& t, std::string_view payload, bool retained,
                         const MqttProperties& properties) {
    if (t == inbox.online && payload != "true" && payload != "false") return;  // a probe
    if (t == inbox.state && payload.empty()) return;  // a retained state removed
    if (t == inbox.online && !inbox.following) {
        // The name check of a writer: anyone online under this name keeps it off the broker, key or not (two
        // shows given one name must not write over each other).
        const bool on = payload == "true";
        QMetaObject::invokeMethod(
            this, [this, on] { onWriterOnline(on); }, Qt::QueuedConnection);
        return;
    }
    Seal seal;
    const SealCheck check = openSeal(inbox.key, t, payload, properties, seal);
    if (check != SealCheck::ok)
        return refuseSeal(t, check == SealCheck::missing  ? QStringLiteral("sans authentifiant : clé du spectacle absente")
                             : check == SealCheck::forged ? QStringLiteral("authentifiant faux : clé du spectacle différente")
                                                          : QStringLiteral("propriétés illisibles"));
    if (t == inbox.online) {
        const bool on = payload == "true";
        // A will is sealed when its connection is made, before the "true" that connection then says: each of
        // the two keeps its own order, or every will would look replayed and a writer killed would be known
        // only by its silence.
        if (!(on ? inbox.onlineOrder : inbox.offlineOrder).accept(seal)) return refuseSeal(t, QStringLiteral("rejoué"));
        QMetaObject::invokeMethod(
            this, [this, on, retained] { onWriterOnline(on, retained); }, Qt::QueuedConnection);
        return;
    }
    // The instant in the payload is not used: what counts is that a heartbeat with a good seal has
    // arrived now.
    if (t == inbox.heartbeat) {
        if (!inbox.heartbeatOrder.accept(seal)) return refuseSeal(t, QStringLiteral("rejoué"));
        if (inbox.following)
            QMetaObject::invokeMethod(
                this, [this] { heardFromWriter(); }, Qt::QueuedConnection);
        return;
    }
    if (t == inbox.standby) {
        if (!inbox.standbyOrder.accept(seal)) return refuseSeal(t, QStringLiteral("rejoué"));
        // A host and a port, such as "regie-2.local:8080"; an address with a space, a slash or
        // brackets is dropped without a word.
        static const QRegularExpression hostPort(QStringLiteral("^[A-Za-z0-9.\\-]{1,253}:[0-9]{1,5}$"));
        // The longest address the pattern takes is 253 + 1 + 5 = 259 characters, so a payload cut
        // at 300 is still too long to match, and a huge one is not converted whole.
        const QString address = QString::fromUtf8(payload.data(), qsizetype(std::min<size_t>(payload.size(), 300)));
        // An empty address is accepted: it is how a standby takes its address back, and the
        // heartbeats then stop.
        if (!address.isEmpty() && !hostPort.match(address).hasMatch()) return;
        QMetaObject::invokeMethod(
            this,
            [this, address] {
                standbyAddress_ = address;
                updateHeartbeat();
                emit statusChanged();
            },
            Qt::QueuedConnection);
        return;
    }
    if (t.compare(0, inbox.files.size(), inbox.files) == 0) {
        // Stored from the client's thread. The part after the prefix is still percent-encoded, as
        // store() expects.
        if (inbox.following && inbox.received) inbox.received->store(std::string_view(t).substr(inbox.files.size()), payload);
        return;
    }
    if (t != inbox.state) return;
    if (!inbox.stateOrder.accept(seal)) return refuseSeal(t, QStringLiteral("rejoué"));
    // A writer needs only the name and the term of whoever else writes, so the state itself is not
    // decoded.
    if (!inbox.following) {
        QMetaObject::invokeMethod(
            this, [this, seal, retained] { onOtherWriter(seal.writer, seal.term, retained); }, Qt::QueuedConnection);
        return;
    }
    // An exception must be caught here, because this call comes from a callback of a C library.
    // The state is decoded on the client's thread and handed over as a const object, which both
    // threads can then hold.
    try {
        auto local = std::make_shared<const RoomState>(inbox.followed.read(payload, clock_.nowMs(), !retained));
        const int64_t offset = inbox.followed.clockOffsetMs();
        QMetaObject::invokeMethod(
            this, [this, local, seal, offset] { onFollowedState(local, seal.writer, seal.term, offset); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        // Only the text crosses over: the line budget is used on this object's thread, so the test
        // and the log are queued there.
        const QString why = QString::fromUtf8(e.what());
        QMetaObject::invokeMethod(
            this,
            [this, why] {
                if (lines_.allow()) log("MQTT: état suivi refusé (" + logSafe(why.toStdString()) + ")");
            },
            Qt::QueuedConnection);
    }
}

// Counted, and said in a budgeted line; the key itself is never written anywhere but the preferences.
void MqttLink::refuseSeal(const std::string& topic, const QString& why) {
    // Leaves out the first two parts of the topic: "a/b/files/x.png" gives "files/x.png".
    const QString where = QString::fromStdString(topic).section(QLatin1Char('/'), 2);
    QMetaObject::invokeMethod(
        this,
        [this, where, why] {
            // Every refusal is counted for the panel, including those the line budget keeps out of
            // the log.
            ++refusedSeals_;
            if (sealLines_.allow())
                log(QStringLiteral("MQTT: message refusé sur « %1 » (%2)").arg(logSafe(where.toStdString()), why));
            emit statusChanged();
        },
        Qt::QueuedConnection);
}

void MqttLink::onClientStatus(MqttStatus status) {
    if (status == MqttStatus::connected) {
        roles_.connected();
        // A follower has no name to verify, so its gate opens at once. A writer's stays closed
        // until onProbed() leads to startPublishing().
        if (role() == Role::follower) {
            publishOwnAddress();
            client_->setGate(true);
        } else {
            // Our name is ours only if nobody is online under it and nobody wrote with a higher term: the
            // broker's answer to the probe comes after the retained messages of the subscriptions.
            client_->probe(topic("online"));
        }
    } else {
        roles_.disconnected();
        // Closed on any status but connected, so after a reconnection the name is checked again
        // before anything leaves. What is published meanwhile waits in the client, the newest per
        // topic.
        client_->setGate(false);
        armDeadline();
    }
    updateHeartbeat();
    if (lines_.allow()) log("MQTT: " + statusText());
    emit statusChanged();
}

void MqttLink::onProbed() {
    // The report is queued, so the connection may have dropped since the broker answered; that
    // answer then proves nothing about the next one.
    if (!client_ || client_->status() != MqttStatus::connected) return;
    act(roles_.probed(steadyMs()));
}

// Carries out what roles_ has decided. A taken name, a step down and a takeover drop or replace
// client_, so a caller must not keep a pointer to it across this call.
void MqttLink::act(StandbyRoles::Step step) {
    switch (step) {
        case StandbyRoles::Step::none:
        case StandbyRoles::Step::follow: break;
        case StandbyRoles::Step::publish: startPublishing(); break;
        case StandbyRoles::Step::nameTaken:
            // Said the first time only, since each recheck may find the name taken again.
            if (!nameTaken_)
                log(QStringLiteral("MQTT: « %1 » est déjà en ligne sur ce broker: rien n'est publié").arg(settings_.show));
            nameTaken_ = true;
            // As long as this client's gate never opened, its end does not publish "false" over
            // the other post's "true".
            client_.reset();
            recheck_.start();
            emit statusChanged();
            break;
        case StandbyRoles::Step::stepDown: stepDown(roles_.writer()); break;
        case StandbyRoles::Step::takeOver:
            // Saved first, so the term is in the preferences before anything is published under
            // it. The role is set before restart(), which reads it to give the new client a will
            // and a writer's subscriptions.
            store();
            log(QStringLiteral("MQTT: ce poste prend la main sur « %1 » (terme %2)").arg(settings_.show).arg(roles_.term()));
            setRole(Role::writer);
            restart();
            break;
        case StandbyRoles::Step::republish:
            // A post that wrote before its cut reached the broker late: the show goes back over it.
            if (lines_.allow()) log(QStringLiteral("MQTT: un état d'un terme plus ancien a été publié: le show est republié"));
            publishState(room_.statePtr());
            break;
        case StandbyRoles::Step::refused:
            if (lines_.allow()) log(QStringLiteral("MQTT: terme invraisemblable refusé"));
            break;
        case StandbyRoles::Step::checkPath:
            // Silent writer: is it gone, or are we the ones cut off? The broker's acknowledgement tells.
            if (client_) client_->probe(topic("online"));
            break;
        case StandbyRoles::Step::silent:
            log(QStringLiteral("MQTT: plus rien de « %1 » depuis 3 s, et le broker répond à ce poste")
                    .arg(roles_.writer().isEmpty() ? settings_.show : roles_.writer()));
            emit statusChanged();
            break;
        // This "true" is retained, so it replaces the retained "false" that the broker would go on
        // giving to new subscribers.
        case StandbyRoles::Step::sayOnline:
            if (lines_.allow())
                log(QStringLiteral(
                    "MQTT: le testament d'une connexion précédente disait ce poste hors ligne: il se redit en ligne"));
            if (client_) client_->publish(topic("online"), [] { return std::optional<std::string>("true"); });
            break;
        case StandbyRoles::Step::cutOff:
            if (lines_.allow())
                log(QStringLiteral("MQTT: plus rien de « %1 », mais le broker ne répond pas à ce poste: il ne prend pas la main")
                        .arg(roles_.writer().isEmpty() ? settings_.show : roles_.writer()));
            emit statusChanged();
            break;
    }
    // What is known of the writer has three values: online, offline, or nothing heard yet. Only a
    // known offline starts the count, and a tick already running is left alone, since starting it
    // again would push back its next second.
    if (role() == Role::follower && roles_.writerOnline() == false) {
        if (!bannerTick_.isActive()) bannerTick_.start();
    } else {
        bannerTick_.stop();
    }
    armDeadline();
}

void MqttLink::armDeadline() {
    const auto next = roles_.nextDeadline();
    if (!next) return deadline_.stop();
    // A date already past gives 0, and the timer fires at the next turn of the event loop. The
    // upper bound is one hour, which keeps the cast in range; for a later date the timer fires
    // early, and onDeadline() ends by arming it again.
    deadline_.start(int(std::clamp<int64_t>(*next - steadyMs(), 0, 3'600'000)));
}

void MqttLink::onDeadline() {
    // The writer's name and the role are read before tick(), which may change both when it decides
    // on a takeover.
    const QString gone = roles_.writer().isEmpty() ? settings_.show : roles_.writer();
    const bool follower = role() == Role::follower;
    const auto step = roles_.tick(steadyMs());
    if (follower && step == StandbyRoles::Step::takeOver) {
        // Taken before act(), whose restart() resets roles_. A silence of 3400 ms reads "3,4 s" in
        // the notice.
        const qint64 since = steadyMs() - roles_.offlineSinceMs();
        act(step);
        emit notice(QStringLiteral("Ce poste a pris la main : « %1 » était hors ligne depuis %2 s")
                        .arg(gone, QLocale(QLocale::French).toString(double(since) / 1000.0, 'f', 1)));
        return;
    }
    act(step);
    emit statusChanged();
}

// The client must exist and its gate is still closed here: "online", the state and the files are
// queued first and the gate opens after them, so none waits for a later event. The files are asked
// for even when the customization has not changed, because this broker may not have them.
void MqttLink::startPublishing() {
    nameTaken_ = false;
    client_->publish(topic("online"), [] { return std::optional<std::string>("true"); });
    publishState(room_.statePtr());
    publishFiles(room_.state(), true);
    client_->setGate(true);
    updateHeartbeat();
    emit statusChanged();
}

void MqttLink::updateHeartbeat() {
    // A heartbeat serves a standby that watches for silence, so none is sent until one has given
    // its address.
    const bool wanted = role() == Role::writer && publishing() && !standbyAddress().isEmpty();
    // Called again on many events; testing the timer first keeps each of them from delaying the
    // next beat.
    if (wanted && !heartbeat_.isActive()) heartbeat_.start();
    else if (!wanted) heartbeat_.stop();
}

void MqttLink::heardFromWriter() { act(roles_.heardHeartbeat(steadyMs())); }

void MqttLink::onOtherWriter(const QString& writer, uint64_t term, bool retained) {
    // The call was queued from the client's thread, and the role may have changed in between.
    if (role() != Role::writer) return;
    act(roles_.heardState(writer, term, retained, steadyMs()));
}

void MqttLink::stepDown(const QString& writer) {
    // The order matters: the copy is made while the room still holds this post's own show, and
    // leaveSilently() comes before restart(), whose destruction of the client would otherwise
    // publish "false" while the other writer is online.
    keepCopy();
    log(QStringLiteral("MQTT: « %1 » écrit le show avec un terme plus récent: ce poste le suit").arg(writer));
    if (client_) client_->leaveSilently();
    setRole(Role::follower);
    restart();
    emit notice(QStringLiteral("Ce poste suit maintenant « %1 »").arg(writer));
}

void MqttLink::keepCopy() {
    if (!directories_) return;
    const RoomState& state = room_.state();
    // A failure is logged and no more: the step down goes on without the copy.
    try {
        // The name carries the time to the second, so copies from separate step downs stay side by
        // side.
        const QString path = directories_->applicationSupportDirectory() + QStringLiteral("/copie-avant-suivi-") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".json");
        const std::string text = ExportImportService::encodeExport(state.autoAdvance(), state.timers(), clock_.nowUs(),
                                                                   {state.countOvertime(), state.plannedStart()});
        writeFileAtomically(path, QByteArray::fromStdString(text));
        log("MQTT: le show de ce poste est gardé dans " + path + " (Configuration → Importer)");
    } catch (const std::exception& e) {
        log("MQTT: copie du show impossible: " + QString::fromUtf8(e.what()));
    }
}

void MqttLink::onFollowedState(const RoomStatePtr& state, const QString& writer, uint64_t term, int64_t offsetMs) {
    if (role() != Role::follower) return;
    // Any other answer leaves the room as it is, and the state is dropped.
    if (roles_.heardState(writer, term, true, steadyMs()) != StandbyRoles::Step::follow) return;
    clockOffsetMs_ = offsetMs;
    // Hearing from the writer may have moved the next date, so the timer is set again before the
    // state goes into the room.
    armDeadline();
    room_.follow(*state, roles_.writer());
    emit statusChanged();
}

void MqttLink::onWriterOnline(bool online, bool retained) {
    // Read before act(), so that a message which repeats what was known adds no signal here.
    const auto before = roles_.writerOnline();
    act(roles_.heardOnline(online, steadyMs(), retained));
    if (role() == Role::follower && before != roles_.writerOnline()) emit statusChanged();
}

void MqttLink::takeOver() {
    if (role() != Role::follower || !settings_.enabled) return;
    // The operator's takeover and the automatic one meet in act(), so both save the term and build
    // a new client in the same way.
    act(roles_.takeOver());
}

void MqttLink::setOwnAddress(const QString& hostPort) {
    if (hostPort == ownAddress_) return;
    // Kept even for a writer or without a client: onClientStatus() publishes it when this post
    // connects as a follower.
    ownAddress_ = hostPort;
    publishOwnAddress();
}

// A standby publishes nothing of the show: only where its own viewers connect.
void MqttLink::publishOwnAddress() {
    // An empty one takes the address back (the server stopped): the broker forgets the retained one.
    if (!client_ || role() != Role::follower) return;
    const std::string address = ownAddress_.toStdString();
    client_->publish(topic("standby"), [address] { return std::optional<std::string>(address); });
}

void MqttLink::publishState(const RoomStatePtr& state) {
    // A follower must not send back the show it receives: the room commits followed states too,
    // and they may arrive here.
    if (!client_ || !state || role() != Role::writer) return;
    // Encoded on the client's thread, with the same encoder as /api/status, at the instant it leaves.
    const Clock* clock = &clock_;
    // Its seal (writer, term, time, authenticator) is added as it leaves.
    client_->publish(topic("state"),
                     [state, clock] { return std::optional<std::string>(EncodedState(*state).stateObject(clock->nowMs())); });
    // Before publishing has begun this is left to startPublishing(), which sends the files
    // whatever the customization was.
    if (publishing()) publishFiles(*state, false);
}

void MqttLink::publishFiles(const RoomState& state, bool always) {
    const ViewerCustomizationPtr& customization = state.customization();
    // Compared by pointer, which costs nothing on the many commits that leave the customization
    // alone; a new object counts as a change even if it names the same images.
    if (!always && customization == publishedCustomization_) return;
    publishedCustomization_ = customization;
    if (!directories_ || !customization) return;
    QString dir;
    try {
        dir = FileHostingService::getImagesDirectory(*directories_);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& url : {customization->logoUrl(), customization->backgroundUrl()}) {
        const auto name = hostedName(url);
        if (!name) continue;
        // The topic keeps the encoded name while the disk has the decoded one: "logo%20a.png" is
        // read from "logo a.png".
        const QString path = dir + QLatin1Char('/') + QUrl::fromPercentEncoding(name->toUtf8());
        const QFileInfo info(path);
        // An address that names no file on the disk is passed over, and the other image still
        // goes.
        if (!info.isFile()) continue;
        if (info.size() > kMaxFileBytes) {
            const QString message =
                QStringLiteral("« %1 » dépasse 8 Mo : il n'est pas publié sur le broker (les relais ne l'affichent pas)")
                    .arg(info.fileName());
            log("MQTT: " + message);
            emit fileRefused(message);
            continue;
        }
        // Only the path is captured: the bytes are read on the client's thread when there is room
        // to send them, so a waiting image takes no memory.
        client_->publish(topic("files/") + name->toStdString(), [path]() -> std::optional<std::string> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
            // One byte past the limit is enough to recognise a file that has become too large,
            // without reading it whole.
            const QByteArray bytes = file.read(kMaxFileBytes + 1);
            if (bytes.size() > kMaxFileBytes) return std::nullopt;  // grew since
            return bytes.toStdString();
        });
    }
}

QString MqttLink::bannerText() const {
    if (role() != Role::follower || !settings_.enabled) return {};
    const QString who = roles_.writer().isEmpty() ? settings_.show : roles_.writer();
    QString how;
    // Being cut off is tested first, because what was last heard of the writer may be out of date
    // when this post cannot reach the broker. The seconds are whole ones, rounded down: 3900 ms
    // reads 3 s.
    if (roles_.cutOff()) how = QStringLiteral("(ce poste ne joint plus le broker)");
    else if (roles_.writerOnline() == true) how = QStringLiteral("(en ligne)");
    else if (roles_.writerOnline() == false)
        how = QStringLiteral("(hors ligne depuis %1 s)").arg((steadyMs() - roles_.offlineSinceMs()) / 1000);
    else how = QStringLiteral("(en attente de la régie)");
    return QStringLiteral("Secours — suit « %1 » %2").arg(who, how);
}

QString MqttLink::keyWarning() const {
    if (!settings_.enabled || settings_.checkKey) return {};
    return QStringLiteral("Clé du spectacle non vérifiée : tout client de ce broker peut prendre le show");
}

QString MqttLink::clockWarning() const {
    // WriterClock counts a difference under 100 ms as none, so the smallest one shown is "0,1 s".
    // The sign is left out, as the advice is the same whichever clock is ahead.
    if (role() != Role::follower || clockOffsetMs_ == 0) return {};
    return QStringLiteral("Horloges décalées de %1 s — synchroniser les deux postes")
        .arg(QLocale(QLocale::French).toString(double(std::abs(clockOffsetMs_)) / 1000.0, 'f', 1));
}

// None means that the event is queued, not that it has left: it waits for the connection and the
// gate. A second event on the same topic replaces one that is still waiting.
std::optional<QString> MqttLink::publishEvent(const QString& topic, const QByteArray& payload) {
    if (!settings_.enabled || !client_) return QStringLiteral("lien MQTT désactivé (Configuration → Réseau de spectacle)");
    const QString root = topicRoot(settings_.show) + QLatin1Char('/');
    // Under the show's root only "events/" is open, so an event cannot overwrite the state or the
    // online flag; topics outside the root pass.
    if (topic.startsWith(root) && !topic.startsWith(root + QStringLiteral("events/")))
        return QStringLiteral("sujet réservé au spectacle : utilisez « %1events/… »").arg(root);
    client_->publish(
        topic.toStdString(), [p = payload.toStdString()] { return std::optional<std::string>(p); }, false);
    return std::nullopt;
}

// No value means that the link is disabled, which is different from a broker that cannot be
// reached (false).
std::optional<bool> MqttLink::brokerReached() const {
    if (!settings_.enabled) return std::nullopt;
    return client_ && client_->status() == MqttStatus::connected;
}

QString MqttLink::statusText() const {
    if (!settings_.enabled) return QStringLiteral("Désactivé");
    // Tested before client_, which is null too when the name is taken; the text would otherwise
    // blame the key.
    if (nameTaken_)
        return QStringLiteral("Nom déjà pris : un autre poste publie « %1 » sur ce broker. Choisissez un autre nom.")
            .arg(settings_.show);
    // With a valid name and the check on, restart() leaves no client only when the key is missing
    // or unreadable.
    if (!client_ && validShowName(settings_.show) && settings_.checkKey)
        return QStringLiteral("Clé du spectacle manquante : ce poste ne suit ni ne publie rien. Collez la clé de la régie.");
    if (!client_) return QStringLiteral("Nom du spectacle manquant");
    // Said while it lasts: messages of this connection that did not carry the show's key.
    const QString refused =
        refusedSeals_ > 0
            ? QStringLiteral(" — %1 message(s) refusé(s) : clé du spectacle différente ou absente").arg(refusedSeals_)
            : QString();
    switch (client_->status()) {
        case MqttStatus::connecting: return QStringLiteral("Connexion au broker…");
        case MqttStatus::connected:
            if (role() == Role::follower) return QStringLiteral("Connecté au broker") + refused;
            // Connected is not yet publishing: until the broker has answered the probe, the text
            // says that the name is being checked.
            return (publishing() ? QStringLiteral("Connecté au broker")
                                 : QStringLiteral("Connecté au broker, vérification du nom…")) +
                   refused;
        case MqttStatus::unreachable:
            return QStringLiteral("Broker injoignable — nouvel essai dans %1 s").arg(client_->retryInSeconds());
        case MqttStatus::refusedCredentials: return QStringLiteral("Refusé : identifiants");
        case MqttStatus::refusedOther: return QStringLiteral("Refusé par le broker (code %1)").arg(client_->detail());
        case MqttStatus::tlsFailed: return QStringLiteral("Refusé : certificat du broker non reconnu (TLS)");
    }
    return {};
}

}  // namespace cuevane
