/*
 * Mirrors the room to an MQTT broker under one show name. Settings are loaded in the constructor
 * and replaced through apply; restart drops the client and builds a new one from them. Each
 * connection then follows a fixed order: subscribe to the online topic, connect, probe, and only
 * after the probe announce itself and open the gate. othersOnline_, nameTaken_ and publishing_
 * carry the outcome of that check between the callbacks and into the status text.
 */
#include "services/mqtt/mqtt_link.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "providers/room_state_provider.h"
#include "services/file_hosting_service.h"
#include "services/server/encoded_state.h"
#include "support/log.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace cuevane {

namespace {
const QString kEnabled = QStringLiteral("mqtt_enabled");
const QString kHost = QStringLiteral("mqtt_host");
const QString kPort = QStringLiteral("mqtt_port");
const QString kTls = QStringLiteral("mqtt_tls");
const QString kCaFile = QStringLiteral("mqtt_ca_file");
const QString kUser = QStringLiteral("mqtt_user");
const QString kPassword = QStringLiteral("mqtt_password");
const QString kShow = QStringLiteral("mqtt_show");
const QString kHostedPrefix = QStringLiteral("/hosted_images/");

// The hosted file an image address of the customization names, as it stands in the address; none for
// an outside address or a name that cannot stand in a topic.
std::optional<QString> hostedName(const std::optional<QString>& url) {
    // "/hosted_images/logo%20a.png" gives "logo%20a.png", still percent-encoded. A slash would add
    // a topic level, and "+" and "#" are MQTT wildcards, which a published topic may not contain.
    if (!url || !url->startsWith(kHostedPrefix)) return std::nullopt;
    const QString name = url->mid(kHostedPrefix.size());
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('+')) ||
        name.contains(QLatin1Char('#')))
        return std::nullopt;
    return name;
}
}  // namespace

MqttLink::MqttLink(RoomStateNotifier& room, Preferences* preferences, const StandardDirectories* directories,
                   const Clock& clock, QObject* parent)
    : QObject(parent), room_(room), preferences_(preferences), directories_(directories), clock_(clock) {
    // Must come before restart, which reads settings_.
    load();
    // Fires once per arming; onProbed arms it again each time the name is still taken.
    recheck_.setSingleShot(true);
    recheck_.setInterval(30000);
    connect(&recheck_, &QTimer::timeout, this, [this] { restart(true); });
    connect(&room_, &RoomStateNotifier::committed, this,
            [this](const RoomStatePtr&, const RoomStatePtr& next) { publishState(next); });
    // Emits statusChanged before anyone can be connected to it, so a panel has to read statusText
    // once by itself.
    restart();
}

MqttLink::~MqttLink() = default;

bool MqttLink::validShowName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

void MqttLink::load() {
    if (!preferences_) return;
    // A read that throws leaves the fields already read in place and the later ones at their
    // defaults.
    try {
        settings_.enabled = preferences_->getBool(kEnabled).value_or(false);
        settings_.host = preferences_->getString(kHost).value_or(settings_.host);
        bool ok = false;
        const int port = preferences_->getString(kPort).value_or(QString()).toInt(&ok);
        // The port is stored as text. Absent, non-numeric or out of range ("70000") keeps the
        // default 1883.
        if (ok && port > 0 && port <= 65535) settings_.port = port;
        settings_.tls = preferences_->getBool(kTls).value_or(false);
        settings_.caFile = preferences_->getString(kCaFile).value_or(QString());
        settings_.user = preferences_->getString(kUser).value_or(QString());
        settings_.password = preferences_->getString(kPassword).value_or(QString());
        settings_.show = preferences_->getString(kShow).value_or(QString());
    } catch (const std::exception& e) {
        log("MQTT: préférences illisibles: " + QString::fromUtf8(e.what()));
    }
}

void MqttLink::store() {
    // Without preferences, or when saving fails, the settings still apply until the application
    // ends.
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
    } catch (const std::exception& e) {
        log("MQTT: sauvegarde des réglages impossible: " + QString::fromUtf8(e.what()));
    }
}

std::optional<QString> MqttLink::apply(const Settings& settings) {
    // A disabled link may have an empty name, but a name that is given is checked even then.
    if (settings.enabled || !settings.show.isEmpty()) {
        if (!validShowName(settings.show))
            return QStringLiteral("Nom du spectacle : lettres, chiffres et « - » seulement (64 au plus)");
    }
    if (settings.port <= 0 || settings.port > 65535) return QStringLiteral("Port du broker : de 1 à 65535");
    if (settings.enabled && settings.host.trimmed().isEmpty()) return QStringLiteral("Adresse du broker manquante");
    // Applying unchanged settings must not drop a working connection.
    if (settings == settings_) return std::nullopt;
    settings_ = settings;
    settings_.host = settings_.host.trimmed();
    store();
    restart();
    return std::nullopt;
}

// Show "gala" and leaf "state" give "cuevane/gala/state".
std::string MqttLink::topic(const char* leaf) const { return (topicRoot(settings_.show) + QLatin1Char('/')).toStdString() + leaf; }

void MqttLink::restart(bool recheck) {
    client_.reset();
    recheck_.stop();
    othersOnline_ = publishing_ = false;
    // A restart from the constructor or apply clears the flag; a recheck keeps it until onProbed
    // has a new answer.
    nameTaken_ = recheck && nameTaken_;
    // Forgotten with the old client, so that no image counts as already sent through the new one.
    publishedCustomization_.reset();
    // load takes the stored name as it is, so it is checked again here before it goes into a
    // topic.
    if (!settings_.enabled || !validShowName(settings_.show)) {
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
    // The broker publishes this payload itself if the connection is lost without a proper
    // disconnect.
    options.willTopic = topic("online");
    options.willPayload = "false";
    options.maxIncomingPacket = 64 * 1024;  // only the online topic comes back to us
    const std::string online = topic("online");
    // The topic is captured by value so that the callback never reads settings_, and the flag is
    // changed through the queue, on this object's thread. Any payload other than exactly "true"
    // counts as offline.
    client_ = std::make_unique<MqttClient>(options, [this, online](const std::string& t, std::string_view payload, bool) {
        if (t != online) return;
        const bool on = payload == "true";
        QMetaObject::invokeMethod(this, [this, on] { othersOnline_ = on; }, Qt::QueuedConnection);
    });
    client_->subscribe(online, true);
    // Connected before start, so that no early status or probe result is missed.
    connect(client_.get(), &MqttClient::statusChanged, this, &MqttLink::onClientStatus);
    connect(client_.get(), &MqttClient::probed, this, &MqttLink::onProbed);
    log(QStringLiteral("MQTT: connexion à %1:%2 pour « %3 »").arg(settings_.host).arg(settings_.port).arg(settings_.show));
    client_->start();
    emit statusChanged();
}

void MqttLink::onClientStatus(MqttStatus status) {
    if (status == MqttStatus::connected) {
        // Our name is ours only if nobody is online under it: the broker's answer to the probe comes after
        // the retained "online" of the subscription.
        othersOnline_ = false;
        client_->probe(topic("online"));
    } else {
        // Every reconnection has to pass the probe again; while publishing_ stayed true, onProbed
        // would return at once.
        publishing_ = false;
        client_->setGate(false);
    }
    if (lines_.allow()) log("MQTT: " + statusText());
    emit statusChanged();
}

void MqttLink::onProbed() {
    // An answer can arrive late: the client may be gone, disconnected again, or already
    // publishing.
    if (!client_ || client_->status() != MqttStatus::connected || publishing_) return;
    if (othersOnline_) {
        // Off the broker until the name is free: our will would otherwise say "false" for the other one.
        if (!nameTaken_) log(QStringLiteral("MQTT: « %1 » est déjà en ligne sur ce broker: rien n'est publié").arg(settings_.show));
        // Set after the log test above, so that repeated rechecks log the conflict once.
        nameTaken_ = true;
        client_.reset();
        // After 30 s restart(true) builds a new client and the whole check runs again.
        recheck_.start();
        emit statusChanged();
        return;
    }
    nameTaken_ = false;
    // Set before publishState, which sends images only while this is true.
    publishing_ = true;
    client_->publish(topic("online"), [] { return std::optional<std::string>("true"); });
    publishState(room_.statePtr());
    // Forced, because after a mere reconnection the customization is the same object and would be
    // skipped.
    publishFiles(room_.state(), true);
    // Opened last, once the online flag, the state and the images have been handed over.
    client_->setGate(true);
    emit statusChanged();
}

void MqttLink::publishState(const RoomStatePtr& state) {
    // There is no client while the link is disabled or the name is taken; onProbed later sends the
    // state current at that time.
    if (!client_ || !state) return;
    // Encoded on the client's thread, with the same encoder as /api/status, at the instant it leaves.
    const Clock* clock = &clock_;
    // The callback owns a reference to this snapshot, so later commits do not affect it. The clock
    // is held by plain pointer and must outlive the client.
    client_->publish(topic("state"), [state, clock] { return std::optional<std::string>(EncodedState(*state).stateObject(clock->nowMs())); });
    if (publishing_) publishFiles(*state, false);
}

void MqttLink::publishFiles(const RoomState& state, bool always) {
    const ViewerCustomizationPtr& customization = state.customization();
    // Compares pointers, not contents, so commits that leave the customization object alone cost
    // nothing here.
    if (!always && customization == publishedCustomization_) return;
    // Recorded before the files are looked at: one that is missing now is tried again only with
    // another customization or after a new probe.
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
        // The disk name is decoded while the topic keeps the encoded form: "logo%20a.png" is read
        // from "logo a.png" and published under files/logo%20a.png.
        const QString path = dir + QLatin1Char('/') + QUrl::fromPercentEncoding(name->toUtf8());
        const QFileInfo info(path);
        if (!info.isFile()) continue;
        // Exactly 8388608 bytes still pass; one more is refused.
        if (info.size() > kMaxFileBytes) {
            const QString message = QStringLiteral("« %1 » dépasse 8 Mo : il n'est pas publié sur le broker (les relais ne l'affichent pas)")
                                        .arg(info.fileName());
            log("MQTT: " + message);
            emit fileRefused(message);
            continue;
        }
        // Captures only the path, so no image sits in memory before the client asks for it.
        client_->publish(topic("files/") + name->toStdString(), [path]() -> std::optional<std::string> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
            // The extra byte tells a file of exactly the limit from a larger one without reading
            // all of it.
            const QByteArray bytes = file.read(kMaxFileBytes + 1);
            if (bytes.size() > kMaxFileBytes) return std::nullopt;  // grew since
            return bytes.toStdString();
        });
    }
}

QString MqttLink::statusText() const {
    if (!settings_.enabled) return QStringLiteral("Désactivé");
    // Tested before client_, because a taken name also leaves no client and would otherwise read
    // as a missing name.
    if (nameTaken_)
        return QStringLiteral("Nom déjà pris : un autre poste publie « %1 » sur ce broker. Choisissez un autre nom.").arg(settings_.show);
    if (!client_) return QStringLiteral("Nom du spectacle manquant");
    switch (client_->status()) {
        case MqttStatus::connecting:
            return QStringLiteral("Connexion au broker…");
        case MqttStatus::connected:
            return publishing_ ? QStringLiteral("Connecté au broker") : QStringLiteral("Connecté au broker, vérification du nom…");
        case MqttStatus::unreachable:
            return QStringLiteral("Broker injoignable — nouvel essai dans %1 s").arg(client_->retryInSeconds());
        case MqttStatus::refusedCredentials:
            return QStringLiteral("Refusé : identifiants");
        case MqttStatus::refusedOther:
            return QStringLiteral("Refusé par le broker (code %1)").arg(client_->detail());
        case MqttStatus::tlsFailed:
            return QStringLiteral("Refusé : certificat du broker non reconnu (TLS)");
    }
    return {};
}

}  // namespace cuevane
