#pragma once

#include "core/models/room_state.h"
#include "core/support/log_budget.h"
#include "mqtt/followed_state.h"
#include "mqtt/hosted_files.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/standby_roles.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

namespace cuevane {

class Clock;
class Preferences;
class RoomStateNotifier;
class StandardDirectories;

// The show on an MQTT broker, off by default.
//
// Writing (the default role): every committed state under "cuevane/<nom>/state" (retained, QoS 1, the
// /api/status text, with the user properties "writer" and "term"), "cuevane/<nom>/online" (true, and false
// as the will), and the hosted images in use under "cuevane/<nom>/files/<name>". Before publishing anything
// it checks that no other Cuevane is online under the same name, and that no other has written with a higher
// term (then it follows it).
//
// Following (a standby, "Poste de secours"): the console shows the followed show read-only and keeps it on
// disk; "Prendre la main", or the writer offline for the chosen delay with automatic takeover on, makes it
// the writer with the next term. A writer that sees a higher term than its own stops at once and follows,
// keeping its last state as an importable copy. The show never waits for the broker.
class MqttLink : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileBytes = ReceivedFiles::kMaxBytes;

    struct Settings {
        bool enabled = false;
        QString host = QStringLiteral("localhost");
        int port = 1883;
        bool tls = false;
        QString caFile;
        QString user;
        QString password;
        QString show;
        QString station;  // this post's name, as the other posts read it ("Régie A"); the host's name if empty
        bool standby = false;
        bool autoTakeover = false;
        int takeoverDelayMs = 2000;
        // The show's secret: made when a writer's show is named, entered on each standby and given to each
        // relay; kept in the owner-only preferences, never logged. Off, any client of the broker can take the
        // show (for a broker whose access control already keeps strangers out).
        QString showKey;
        bool checkKey = true;
        bool operator==(const Settings&) const = default;
    };
    using Role = StandbyRoles::Role;

    MqttLink(RoomStateNotifier& room, Preferences* preferences, const StandardDirectories* directories, const Clock& clock,
             QObject* parent = nullptr);
    ~MqttLink() override;

    const Settings& settings() const { return settings_; }
    // Stores and applies; a show name that cannot make a topic is refused with the reason, nothing changed.
    std::optional<QString> apply(const Settings& settings);

    // A writer's named show without its key yet.
    static bool needsKey(const Settings& settings);
    // Letters, digits and "-", 1 to 64 of them.
    static bool validShowName(const QString& name);
    static QString topicRoot(const QString& show) { return QStringLiteral("cuevane/") + show; }

    // The connection in words, for the panel.
    QString statusText() const;
    // For the console's title bar: none while the link is off; whether the broker has this post now.
    std::optional<bool> brokerReached() const;
    bool publishing() const { return roles_.publishing(); }

    Role role() const { return roles_.role(); }
    QString stationName() const;
    uint64_t term() const { return roles_.term(); }
    // Following: "Secours — suit « Régie A » (en ligne)", or "(hors ligne depuis 3 s)"; empty when writing.
    QString bannerText() const;
    // The check of the show's key turned off: says plainly what that allows; empty otherwise.
    QString keyWarning() const;
    // Following: "Horloges décalées de 0,8 s — synchroniser les deux postes" past 100 ms; empty otherwise.
    QString clockWarning() const;
    // The operator's "Prendre la main": this post writes the show from now on, with the next term.
    void takeOver();
    // Where this post's own viewers connect ("192.168.1.20:8080"): a standby publishes it, so that the
    // writer's share dialog can give addresses that fall back to it.
    void setOwnAddress(const QString& hostPort);
    // An automation's message (QoS 1, not retained), sent when the broker takes it; says why it cannot be.
    // The show's own topics are the link's: only "cuevane/<nom>/events/…" is open to automations there.
    std::optional<QString> publishEvent(const QString& topic, const QByteArray& payload);
    // The standby's address as it published it, when there is one and it is not this post.
    QString standbyAddress() const { return standbyAddress_ == ownAddress_ ? QString() : standbyAddress_; }

signals:
    void statusChanged();
    void roleChanged();
    // Something the operator must see at once (a takeover, a step down).
    void notice(const QString& message);
    // A hosted file too large to publish.
    void fileRefused(const QString& message);

private:
    void load();
    void store();
    // recheck: after a name found taken, which the panel keeps saying until the name is free.
    void restart(bool recheck = false);
    void setRole(Role role);
    void onClientStatus(MqttStatus status);
    void onProbed();
    void startPublishing();
    void publishState(const RoomStatePtr& state);
    void publishFiles(const RoomState& state, bool always);
    void onOtherWriter(const QString& writer, uint64_t term, bool retained);
    void onFollowedState(const RoomStatePtr& state, const QString& writer, uint64_t term, int64_t offsetMs);
    void onWriterOnline(bool online, bool retained = false);
    void heardFromWriter();
    // Does what the roles answered, and wakes them at their next deadline.
    void act(StandbyRoles::Step step);
    void onDeadline();
    void armDeadline();
    void publishOwnAddress();
    void updateHeartbeat();
    void stepDown(const QString& writer);
    void keepCopy();
    std::string topic(const char* leaf) const;
    struct Inbox;
    void onMessage(Inbox& inbox, const std::string& topic, std::string_view payload, bool retained,
                   const MqttProperties& properties);
    void refuseSeal(const std::string& topic, const QString& why);
    int64_t steadyMs() const { return steady_.elapsed(); }

    RoomStateNotifier& room_;
    Preferences* preferences_;
    const StandardDirectories* directories_;
    const Clock& clock_;
    Settings settings_;
    StandbyRoles roles_{QString(), Role::writer, 1};
    Role announcedRole_ = Role::writer;  // the role roleChanged() last told
    QElapsedTimer steady_;  // the roles' clock: real time, whatever the show's clock says
    std::unique_ptr<MqttClient> client_;
    bool nameTaken_ = false;
    ViewerCustomizationPtr publishedCustomization_;
    QTimer recheck_;
    int64_t clockOffsetMs_ = 0;
    QTimer deadline_;
    QTimer bannerTick_;
    QTimer heartbeat_;  // a writer with a standby says it is alive every second
    QString ownAddress_;
    QString standbyAddress_;
    int refusedSeals_ = 0;  // messages of this connection without the show's seal
    LogBudget lines_{QStringLiteral("MQTT"), 20, 1.0 / 60};
    LogBudget sealLines_{QStringLiteral("MQTT (clé)"), 5, 1.0 / 60};
};

}  // namespace cuevane
