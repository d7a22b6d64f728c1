#pragma once

#include "core/models/room_state.h"
#include "core/support/log_budget.h"
#include "mqtt/followed_state.h"
#include "mqtt/hosted_files.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/show_seal.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace cuevane {

class Clock;
class CuevaneServer;
class RoomsOverview;
class StandardDirectories;

struct RelayOptions {
    QString brokerHost;
    int brokerPort = 1883;
    QString show;
    int port = 8080;
    QString dataDirectory;  // where the hosted images it receives are kept
    bool tls = false;
    QString caFile;
    QString user;
    QString password;  // from the environment only: a command line is visible to every user
    size_t viewersPerAddress = 250;  // a NAT or a proxy in front of many screens needs more
    // The show's key (CUEVANE_SHOW_KEY, or --key-file): a state that does not carry it is not followed.
    // Following every show, a key per show ("nom clé" lines of the file). --no-key turns the check off.
    QString showKey;
    QHash<QString, QString> showKeys;
    bool checkKey = true;
};

// "--relay --broker HOST[:PORT] --show NOM [--port N] [--data DIR] [--tls] [--ca FILE] [--user NOM]
// [--viewers-per-address N] [--key-file FILE | --no-key]", the password in CUEVANE_MQTT_PASSWORD, the show's key
// in CUEVANE_SHOW_KEY or the file (never on the command line, which every user can read). The options, or
// what is wrong with the arguments.
std::variant<RelayOptions, QString> parseRelayArguments(const QStringList& arguments, const QString& password,
                                                        const QString& key = QString());

// A Cuevane without a window that follows one show on the broker (or, with the show "+", every show: the
// page /salles) and serves its viewers, agenda and clock pages, /ws and /api/status through the same server
// as the app (no control routes). What the broker
// sends is untrusted: the broker is asked never to send more than a show file may hold, and each state is
// read with the limits of a show file; a state that does not read leaves the last good one on the screens.
class Relay : public QObject {
    Q_OBJECT
public:
    Relay(RelayOptions options, const Clock& clock, QObject* parent = nullptr);
    ~Relay() override;

    // Starts the server (throws ServerStartError) and the link to the broker.
    void start();

private:
    void onMessage(const std::string& topic, std::string_view payload, bool retained, const MqttProperties& properties);
    void follow(const RoomStatePtr& state);
    void onOverviewMessage(const std::string& topic, std::string_view payload, bool retained, const MqttProperties& properties);
    // Reads a state, on our clock; says when the writer's clock is found to be off.
    RoomStatePtr readState(std::string_view payload, bool retained, FollowedShow& followed, const QString& show);
    // The seal of a message of `show`'s topics, or why it is refused (client thread).
    std::optional<QString> refusal(const QString& show, const std::string& topic, std::string_view payload,
                                   const MqttProperties& properties, bool isState);
    void refused(const QString& show, const QString& why);

    RelayOptions options_;
    const Clock& clock_;
    std::unique_ptr<StandardDirectories> directories_;
    std::unique_ptr<CuevaneServer> server_;
    std::unique_ptr<RoomsOverview> overview_;  // following every show
    std::unique_ptr<MqttClient> client_;
    RoomStatePtr state_;
    ReceivedFiles files_;  // client thread only
    FollowedShow followed_;  // client thread only
    // Client thread only, following every show: each show's reading, the one used least recently going first
    // once there are as many as the overview shows, and more.
    struct Followed {
        FollowedShow show;
        uint64_t used = 0;
    };
    std::map<QString, Followed> followedShows_;
    uint64_t uses_ = 0;
    struct Sealed {
        SealOrder order;
        uint64_t highestTerm = 0;
    };
    std::map<std::string, Sealed> seals_;  // client thread only, by topic
    LogBudget sealLines_{QStringLiteral("relais (clé)"), 10, 1.0 / 60};
    LogBudget lines_{QStringLiteral("relais"), 50, 0.2};
};

// The relay's main: runs until SIGTERM or SIGINT. Needs no display.
int runRelay(int argc, char** argv);

}  // namespace cuevane
