#pragma once

#include "models/room_state.h"
#include "services/mqtt/mqtt_client.h"
#include "support/log_budget.h"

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

// The show on an MQTT broker, off by default: every committed state under "cuevane/<nom>/state" (retained,
// QoS 1, the /api/status text), "cuevane/<nom>/online" (true, and false as the will), and the hosted images
// in use under "cuevane/<nom>/files/<name>". Before publishing anything it checks that no other Cuevane is
// online under the same name. The show never waits for the broker (MqttClient runs on its own thread).
class MqttLink : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileBytes = 8LL * 1024 * 1024;

    struct Settings {
        bool enabled = false;
        QString host = QStringLiteral("localhost");
        int port = 1883;
        bool tls = false;
        QString caFile;
        QString user;
        QString password;
        QString show;
        bool operator==(const Settings&) const = default;
    };

    MqttLink(RoomStateNotifier& room, Preferences* preferences, const StandardDirectories* directories,
             const Clock& clock, QObject* parent = nullptr);
    ~MqttLink() override;

    const Settings& settings() const { return settings_; }
    // Stores and applies; a show name that cannot make a topic is refused with the reason, nothing changed.
    std::optional<QString> apply(const Settings& settings);

    // Letters, digits and "-", 1 to 64 of them.
    static bool validShowName(const QString& name);
    static QString topicRoot(const QString& show) { return QStringLiteral("cuevane/") + show; }

    // The connection in words, for the panel.
    QString statusText() const;
    bool publishing() const { return publishing_; }
    bool nameTaken() const { return nameTaken_; }

signals:
    void statusChanged();
    // A hosted file too large to publish.
    void fileRefused(const QString& message);

private:
    void load();
    void store();
    // recheck: after a name found taken, which the panel keeps saying until the name is free.
    void restart(bool recheck = false);
    void onClientStatus(MqttStatus status);
    void onProbed();
    void publishState(const RoomStatePtr& state);
    void publishFiles(const RoomState& state, bool always);
    std::string topic(const char* leaf) const;

    RoomStateNotifier& room_;
    Preferences* preferences_;
    const StandardDirectories* directories_;
    const Clock& clock_;
    Settings settings_;
    std::unique_ptr<MqttClient> client_;
    bool othersOnline_ = false;
    bool nameTaken_ = false;
    bool publishing_ = false;
    ViewerCustomizationPtr publishedCustomization_;
    QTimer recheck_;
    LogBudget lines_{QStringLiteral("MQTT"), 20, 1.0 / 60};
};

}  // namespace cuevane
