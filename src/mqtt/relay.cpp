/*
 * Receives an MQTT broker's messages about one show, or about every show, and serves the accepted
 * states through a web server. Arguments become options, the constructor builds the server with a
 * first state, and start() opens the server and then the broker link. A message arrives on the
 * client's thread, where its topic, seal and order are checked before its payload is read or
 * stored. States and log lines are then queued to the relay's own thread, which swaps the shown
 * state and tells the server, so the queued calls need that thread's event loop to be running.
 */
#include "mqtt/relay.h"

#include "core/support/log.h"
#include "mqtt/followed_state.h"
#include "mqtt/hosted_files.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_link.h"
#include "mqtt/rooms_overview.h"
#include "platform/clock.h"
#include "platform/folder_directories.h"
#include "platform/quit_signals.h"
#include "server/cuevane_server.h"
#include "server/file_hosting_service.h"
#include "server/static_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cstdlib>

namespace cuevane {

namespace {
// Accepts 1 to 65535 and writes `port` only on success: "8080" passes, while "0", "65536" and
// "80a" leave the caller's value as it was.
bool readPort(const QString& text, int& port) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0 || value > 65535) return false;
    port = value;
    return true;
}
}  // namespace

namespace {
constexpr size_t kMaxSealedTopics = 2000;

// The key file: one key, or "nom clé" lines for every show; "#" starts a comment. Read once, at most 64 KB.
std::variant<bool, QString> readKeyFile(const QString& path, RelayOptions& o) {
    // Returns true or the error text, and fills the options as it goes. They already hold the key
    // from the environment, so a line with a lone key replaces that one, and of two lines for the
    // same name the last wins.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("--key-file: fichier illisible");
    // Loose permissions are only logged; the file is still read.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        log(QStringLiteral("Relais: le fichier de clé est lisible par d'autres que son propriétaire (chmod 600)"));
    const QByteArray bytes = file.read(qint64{64} * 1024);
    for (const QByteArray& raw : bytes.split('\n')) {
        // Keeps what stands before the first "#", so "salle1 CLE # note" becomes the two words
        // "salle1" and "CLE", and a line that is all comment ends up empty and is skipped.
        const QString line = QString::fromUtf8(raw).section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty()) continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        // A key must parse here to be stored, so a bad line stops the relay at startup instead of
        // showing up later as refused messages.
        if (words.size() == 1 && ShowKey::parse(words[0])) o.showKey = words[0];
        else if (words.size() == 2 && MqttLink::validShowName(words[0]) && ShowKey::parse(words[1]))
            o.showKeys.insert(words[0], words[1]);
        else return QStringLiteral("--key-file: ligne illisible (une clé, ou « nom clé »)");
    }
    return true;
}
}  // namespace

std::variant<RelayOptions, QString> parseRelayArguments(const QStringList& arguments, const QString& password,
                                                        const QString& key) {
    // One pass reads the options and stops at the first error; the checks that need several
    // options together come after the loop. An option given twice keeps its last value.
    RelayOptions o;
    o.password = password;
    o.showKey = key.trimmed();
    QString keyFile;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Takes the argument after the option and moves `i` past it, so the loop does not read the
        // value as an option of its own. It returns false when the option is the last argument.
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size()) return false;
            out = arguments[++i];
            return true;
        };
        QString v;
        // --relay is accepted without effect here, so the caller can hand over the whole command
        // line.
        if (a == QLatin1String("--relay") || a == QLatin1String("--tls")) {
            if (a == QLatin1String("--tls")) o.tls = true;
        } else if (a == QLatin1String("--broker")) {
            if (!value(v) || v.isEmpty()) return QStringLiteral("--broker: adresse manquante");
            QString port;
            if (v.startsWith(QLatin1Char('['))) {  // [IPv6]:port
                // "[::1]:1884" has its bracket at index 4, so the port is read from index 6 and
                // the host is the 3 characters from index 1, "::1". The port has to be taken
                // before `v` is cut down to the host.
                const qsizetype close = v.indexOf(QLatin1Char(']'));
                if (close < 0) return QStringLiteral("--broker: adresse invalide");
                if (v.mid(close + 1).startsWith(QLatin1Char(':'))) port = v.mid(close + 2);
                else if (close + 1 != v.size()) return QStringLiteral("--broker: adresse invalide");
                v = v.mid(1, close - 1);
            } else if (v.count(QLatin1Char(':')) == 1) {
                // Only a single colon separates a port. An address with more, such as "::1", is
                // kept whole as a bare IPv6 host.
                port = v.section(QLatin1Char(':'), 1);
                v = v.section(QLatin1Char(':'), 0, 0);
            }
            // A null `port` means that none was written, and brokerPort then keeps its default of
            // 1883.
            if (!port.isNull() && !readPort(port, o.brokerPort)) return QStringLiteral("--broker: port invalide");
            o.brokerHost = v;
        } else if (a == QLatin1String("--show")) {
            if (!value(o.show)) return QStringLiteral("--show: nom manquant");
        } else if (a == QLatin1String("--port")) {
            if (!value(v) || !readPort(v, o.port)) return QStringLiteral("--port: port invalide");
        } else if (a == QLatin1String("--data")) {
            if (!value(o.dataDirectory)) return QStringLiteral("--data: dossier manquant");
        } else if (a == QLatin1String("--ca")) {
            if (!value(o.caFile)) return QStringLiteral("--ca: fichier manquant");
        } else if (a == QLatin1String("--viewers-per-address")) {
            bool ok = false;
            // A missing value gives 0 with `ok` still false, so it ends in the same error as a bad
            // number.
            const int n = value(v) ? v.toInt(&ok) : 0;
            if (!ok || n <= 0) return QStringLiteral("--viewers-per-address: nombre invalide");
            o.viewersPerAddress = static_cast<size_t>(n);
        } else if (a == QLatin1String("--user")) {
            if (!value(o.user)) return QStringLiteral("--user: nom manquant");
        } else if (a == QLatin1String("--key-file")) {
            if (!value(keyFile)) return QStringLiteral("--key-file: fichier manquant");
        } else if (a == QLatin1String("--no-key")) {
            o.checkKey = false;
        } else {
            return QStringLiteral("option inconnue: ") + a;
        }
    }
    // This also catches a --broker value with a port and no host, such as ":1883".
    if (o.brokerHost.isEmpty()) return QStringLiteral("--broker HOTE[:PORT] est obligatoire");
    if (o.show != QLatin1String("+") && !MqttLink::validShowName(o.show))
        return QStringLiteral("--show: lettres, chiffres et « - » seulement (64 au plus), ou « + » pour toutes les salles");
    // --no-key wins over the other key settings: the key from the environment is dropped, and
    // returning here means a --key-file is not even opened.
    if (!o.checkKey) {
        o.showKey.clear();
        o.showKeys.clear();
        return o;
    }
    if (!keyFile.isEmpty()) {
        const auto read = readKeyFile(keyFile, o);
        if (const auto* error = std::get_if<QString>(&read)) return *error;
    }
    // A lone key from the file has already been parsed, so a failure here comes from the
    // environment's key. It is checked after the file because the file may have replaced it.
    if (!o.showKey.isEmpty() && !ShowKey::parse(o.showKey)) return QStringLiteral("CUEVANE_SHOW_KEY: clé illisible");
    if (o.showKey.isEmpty() && o.showKeys.isEmpty())
        return QStringLiteral(
            "clé du spectacle manquante: CUEVANE_SHOW_KEY ou --key-file FICHIER (la régie l'affiche dans "
            "Configuration → Réseau de spectacle), ou --no-key si le broker tient lui-même les inconnus à l'écart");
    return o;
}

// options_ is completed by a lambda called on the spot, because files_ is initialised from
// options_.dataDirectory and needs the final folder. This relies on options_ being declared before
// files_ in the class.
Relay::Relay(RelayOptions options, const Clock& clock, QObject* parent)
    : QObject(parent),
      options_([&] {
          // Without --data, each show gets a folder of its own under the temporary one: "expo"
          // gives "cuevane-relay-expo", and "+" gives "cuevane-relay-salles".
          if (options.dataDirectory.isEmpty())
              options.dataDirectory = QDir::tempPath() + QStringLiteral("/cuevane-relay-") +
                                      (options.show == QLatin1String("+") ? QStringLiteral("salles") : options.show);
          return std::move(options);
      }()),
      clock_(clock),
      files_(options_.dataDirectory + QStringLiteral("/hosted_images")) {
    directories_ = std::make_unique<FolderDirectories>(options_.dataDirectory);
    // Gives the server a state to show until the broker's first one arrives.
    state_ = std::make_shared<const RoomState>(RoomState::initial(clock_.nowMs()));
    // The server receives a bare pointer to directories_, which must outlive it; the member order
    // ensures this, as server_ is declared later and so destroyed first.
    server_ = std::make_unique<CuevaneServer>(options_.port, clock_, directories_.get());
    server_->setStateGetter([this] { return state_; });
    server_->setViewersPerAddress(options_.viewersPerAddress);
    if (options_.show == QLatin1String("+")) {
        // From here on, a non-null overview_ is how the other methods tell that every show is
        // followed. It is set before the client exists and not replaced, so the client's thread
        // can test it.
        overview_ = std::make_unique<RoomsOverview>(clock_);
        server_->setRouteHook("/salles", overview_->hook());
        server_->setRouteHook("/api/salles", overview_->hook());
    }
}

Relay::~Relay() {
    client_.reset();  // its thread no longer calls back before the rest goes
    // The server's state getter uses this relay, and overview_ is destroyed before server_, so the
    // server is stopped while all of them still exist.
    if (server_) server_->stop();
}

void Relay::start() {
    // Done first, so a folder that cannot be created ends the start before a port is opened or the
    // broker is contacted.
    if (!QDir().mkpath(options_.dataDirectory + QStringLiteral("/hosted_images")))
        throw ServerStartError(("impossible de créer « " + options_.dataDirectory + " »").toStdString());
    server_->start();
    // The overview's address is the viewer's with its path replaced: ".../viewer" becomes
    // ".../salles".
    if (overview_)
        log(QStringLiteral("Relais de toutes les salles: %1")
                .arg(server_->viewerUrl().replace(QStringLiteral("/viewer"), QStringLiteral("/salles"))));
    else log(QStringLiteral("Relais de « %1 »: %2").arg(options_.show, server_->viewerUrl()));
    if (!options_.checkKey)
        log(
            QStringLiteral("Relais: clé du spectacle non vérifiée (--no-key): tout client du broker peut changer ce que "
                           "montrent ces écrans"));
    MqttOptions mqtt;
    mqtt.host = options_.brokerHost;
    mqtt.port = options_.brokerPort;
    mqtt.tls = options_.tls;
    mqtt.caFile = options_.caFile;
    mqtt.user = options_.user;
    mqtt.password = options_.password;
    mqtt.maxIncomingPacket = kMaxFollowedPacketBytes;
    // The callback runs on the client's thread, so onMessage and what it calls directly must not
    // touch state_ or the overview's contents; they queue that work instead.
    client_ = std::make_unique<MqttClient>(mqtt, [this](const std::string& t, std::string_view p, bool r,
                                                        const MqttProperties& props) { onMessage(t, p, r, props); });
    // With the show "+", MQTT's wildcard for one topic level, the same two subscriptions cover
    // every show.
    const std::string root = MqttLink::topicRoot(options_.show).toStdString();
    client_->subscribe(root + "/state");
    client_->subscribe(root + "/online");
    // Hosted files are wanted for a single show only; onOverviewMessage drops any other topic than
    // a state or online one.
    if (!overview_) client_->subscribe(root + "/files/+");
    // Status changes are only logged. No branch touches state_, which is why the last state stays
    // on the screens while the link is down.
    connect(client_.get(), &MqttClient::statusChanged, this, [this](MqttStatus status) {
        if (!lines_.allow()) return;
        switch (status) {
            case MqttStatus::connecting: break;
            case MqttStatus::connected:
                log(QStringLiteral("Relais: connecté au broker %1:%2").arg(options_.brokerHost).arg(options_.brokerPort));
                break;
            case MqttStatus::refusedCredentials:
                log(QStringLiteral("Relais: refusé par le broker (identifiants); les écrans gardent le dernier état"));
                break;
            default:
                log(QStringLiteral("Relais: broker injoignable (%1), nouvel essai dans %2 s; les écrans gardent le dernier état")
                        .arg(client_->detail())
                        .arg(client_->retryInSeconds()));
        }
    });
    // Comes last, once the subscriptions and the status handler are in place, so the first status
    // change is already heard.
    client_->start();
}

// On the client's thread: the reading and the files stay off the thread that serves.
RoomStatePtr Relay::readState(std::string_view payload, bool retained, FollowedShow& followed, const QString& show) {
    // Reading a state may also update the show's clock offset, so the values before and after are
    // compared to decide on a log line. What read() throws passes through to the caller, which
    // keeps the previous state.
    const int64_t before = followed.clockOffsetMs();
    // A retained state may be hours old: only live ones tell the clocks apart.
    auto state = std::make_shared<const RoomState>(followed.read(payload, clock_.nowMs(), !retained));
    const int64_t after = followed.clockOffsetMs();
    // Logs when the offset appears, disappears or moves by a second or more. From 0 to 2500 ms it
    // says 2.5 s ahead; from 2500 to 3100 ms it stays silent, as the change is only 600 ms.
    if ((before == 0) != (after == 0) || std::abs(after - before) >= 1000) {
        const QString line = after == 0 ? QStringLiteral("Relais: l'horloge de « %1 » est à l'heure de la nôtre").arg(show)
                                        : QStringLiteral(
                                              "Relais: l'horloge de « %1 » a %2 s %3 sur la nôtre: ses instants sont corrigés "
                                              "(synchronisez les horloges, NTP)")
                                              .arg(show)
                                              .arg(QString::number(double(std::abs(after)) / 1000.0, 'f', 1))
                                              .arg(after > 0 ? QStringLiteral("d'avance") : QStringLiteral("de retard"));
        // The line is queued because the lines_ budget is used on the relay's thread alone, and so
        // needs no lock.
        QMetaObject::invokeMethod(
            this,
            [this, line] {
                if (lines_.allow()) log(line);
            },
            Qt::QueuedConnection);
    }
    return state;
}

std::optional<QString> Relay::refusal(const QString& show, const std::string& topic, std::string_view payload,
                                      const MqttProperties& properties, bool isState) {
    // Returns nothing when the message may be used, or else the reason for refusing it. Accepting
    // also records the message's order and term, so call it once per message: a second call would
    // be judged against the first.
    QByteArray key;
    if (options_.checkKey) {
        // A key stored under the show's name comes before the general key, which serves the shows
        // without one.
        const QString text = options_.showKeys.value(show, options_.showKey);
        const auto parsed = ShowKey::parse(text);
        if (!parsed) return QStringLiteral("pas de clé pour ce spectacle");
        key = *parsed;
    }
    Seal seal;
    switch (openSeal(key, topic, payload, properties, seal)) {
        case SealCheck::ok: break;
        case SealCheck::missing: return QStringLiteral("sans authentifiant");
        case SealCheck::forged: return QStringLiteral("authentifiant faux");
        case SealCheck::malformed: return QStringLiteral("propriétés illisibles");
    }
    // Topics are many only with the check off (a stranger's names): bounded all the same.
    if (!seals_.count(topic) && seals_.size() >= kMaxSealedTopics) return QStringLiteral("trop de sujets");
    Sealed& sealed = seals_[topic];
    if (!sealed.order.accept(seal)) return QStringLiteral("rejoué");
    // A post that wrote before being cut off, heard after the takeover: never followed.
    if (isState && seal.term < sealed.highestTerm) return QStringLiteral("terme plus ancien que celui suivi");
    // Cannot lower the value, since an older term has just been turned away.
    if (isState) sealed.highestTerm = seal.term;
    return std::nullopt;
}

void Relay::refused(const QString& show, const QString& why) {
    // Refusals have a budget of their own, so a stream of them does not use up the lines left for
    // connection and state news.
    QMetaObject::invokeMethod(
        this,
        [this, show, why] {
            if (sealLines_.allow())
                log("Relais: message de « " + show + " » refusé (" + why + "); les écrans gardent le dernier état");
        },
        Qt::QueuedConnection);
}

void Relay::onMessage(const std::string& topic, std::string_view payload, bool retained, const MqttProperties& properties) {
    if (overview_) return onOverviewMessage(topic, payload, retained, properties);
    // The final "/" keeps a show whose name merely begins with this one from matching.
    const std::string root = MqttLink::topicRoot(options_.show).toStdString() + "/";
    if (topic.compare(0, root.size(), root) != 0) return;
    const std::string_view leaf = std::string_view(topic).substr(root.size());
    // Returning here leaves the last state on the screens when the broker's retained copy is
    // deleted.
    if (payload.empty()) return;  // a retained message removed
    // Unknown topics stop before refusal(), so they take no place in seals_.
    if (leaf != "state" && leaf != "online" && leaf.substr(0, 6) != "files/") return;
    if (const auto why = refusal(options_.show, topic, payload, properties, leaf == "state")) return refused(options_.show, *why);
    if (leaf == "state") {
        try {
            auto state = readState(payload, retained, followed_, options_.show);
            // Only the pointer crosses to the relay's thread; the state behind it is const and is
            // not changed after this.
            QMetaObject::invokeMethod(
                this, [this, state] { follow(state); }, Qt::QueuedConnection);
        } catch (const std::exception& e) {
            // The text is copied because the exception is gone by the time the queued call runs.
            const QString why = QString::fromUtf8(e.what());
            QMetaObject::invokeMethod(
                this,
                [this, why] {
                    if (lines_.allow())
                        log("Relais: état reçu refusé (" + logSafe(why.toStdString()) + "); les écrans gardent le dernier état");
                },
                Qt::QueuedConnection);
        }
    } else if (leaf == "online") {
        // Any payload other than "true" or "false" leaves the line empty, and nothing is logged.
        const QString line = payload == "true" ? QStringLiteral("Relais: la régie de « %1 » est en ligne").arg(options_.show)
                             : payload == "false"
                                 ? QStringLiteral("Relais: la régie de « %1 » est hors ligne; les écrans gardent le dernier état")
                                       .arg(options_.show)
                                 : QString();
        if (!line.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this, line] {
                    if (lines_.allow()) log(line);
                },
                Qt::QueuedConnection);
    } else if (leaf.substr(0, 6) == "files/") {
        // Stored directly, without queueing, because files_ belongs to the client's thread. The
        // name passed on is what follows "files/".
        files_.store(leaf.substr(6), payload);
    }
}

void Relay::onOverviewMessage(const std::string& topic, std::string_view payload, bool retained,
                              const MqttProperties& properties) {
    // cuevane/<nom>/state or cuevane/<nom>/online
    const QString text = QString::fromStdString(topic);
    // "cuevane/expo/state" gives three levels with the show's name in the middle; a topic with
    // more or fewer is ignored.
    const QStringList levels = text.split(QLatin1Char('/'));
    if (levels.size() != 3 || !MqttLink::validShowName(levels[1])) return;
    const QString& show = levels[1];
    if (payload.empty() || (levels[2] != QLatin1String("online") && levels[2] != QLatin1String("state"))) return;
    // Tested before refusal(), so that a meaningless payload is not recorded in the topic's order.
    if (levels[2] == QLatin1String("online") && payload != "true" && payload != "false") return;
    // A show whose key this relay does not hold is not shown: the log says it once in a while.
    if (const auto why = refusal(show, topic, payload, properties, levels[2] == QLatin1String("state")))
        return refused(show, *why);
    // From here on, `refused` names this lambda and no longer the method called just above. It
    // uses lines_, so it may run only inside the queued calls below.
    auto refused = [this, show] {
        if (lines_.allow())
            log(QStringLiteral("Relais: « %1 » non suivi: %2 spectacles au plus").arg(show).arg(RoomsOverview::kMaxShows));
    };
    if (levels[2] == QLatin1String("online")) {
        if (payload != "true" && payload != "false") return;
        const bool online = payload == "true";
        QMetaObject::invokeMethod(
            this,
            [this, show, online, refused] {
                if (!overview_->setOnline(show, online)) refused();
            },
            Qt::QueuedConnection);
    } else if (levels[2] == QLatin1String("state") && !payload.empty()) {
        try {
            // Only a show not yet in the map causes a removal, so the map stays at twice kMaxShows
            // or less. A removed show loses what was learnt of its clock, but its seal order stays
            // in seals_.
            if (!followedShows_.count(show) && followedShows_.size() >= 2 * RoomsOverview::kMaxShows)
                followedShows_.erase(
                    std::min_element(followedShows_.begin(), followedShows_.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
            Followed& followed = followedShows_[show];
            // A counter gives each use a different rank, so the least recently used show is never
            // in doubt, as it could be with equal clock times.
            followed.used = ++uses_;
            auto state = readState(payload, retained, followed.show, show);
            QMetaObject::invokeMethod(
                this,
                [this, show, state, refused] {
                    // False means that the overview is full and has no forgotten show to replace.
                    if (!overview_->setState(show, state)) refused();
                },
                Qt::QueuedConnection);
        } catch (const std::exception& e) {
            const QString why = QString::fromUtf8(e.what());
            QMetaObject::invokeMethod(
                this,
                [this, show, why] {
                    if (lines_.allow()) log("Relais: état de « " + show + " » refusé (" + logSafe(why.toStdString()) + ")");
                },
                Qt::QueuedConnection);
        }
    }
}

void Relay::follow(const RoomStatePtr& state) {
    // Stored before the server is told, so a getter call made during the notification already
    // returns the new state.
    state_ = state;
    server_->notifyStateChange(state);
}

int runRelay(int argc, char** argv) {
    // Returns 2 for bad arguments, 1 when the start fails, and otherwise the event loop's exit
    // code. The application object must exist before arguments() is read.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    const auto parsed = parseRelayArguments(QCoreApplication::arguments().mid(1), qEnvironmentVariable("CUEVANE_MQTT_PASSWORD"),
                                            qEnvironmentVariable("CUEVANE_SHOW_KEY"));
    if (const auto* error = std::get_if<QString>(&parsed)) {
        log("Relais: " + *error);
        flushLog();
        return 2;
    }
    // Declared before the relay, which keeps a reference to it and so must be destroyed first.
    SystemClock clock;
    Relay relay(std::get<RelayOptions>(parsed), clock);
    try {
        relay.start();
    } catch (const std::exception& e) {
        log("Relais: démarrage impossible: " + QString::fromUtf8(e.what()));
        flushLog();
        return 1;
    }
    watchQuitSignals([](const QString& name) {
        log(name + QStringLiteral(" reçu: le relais s'arrête"));
        QCoreApplication::quit();
    });
    // This loop delivers the calls queued from the client's thread; without it, no received state
    // would reach the screens.
    const int code = QCoreApplication::exec();
    flushLog();
    return code;
}

}  // namespace cuevane
