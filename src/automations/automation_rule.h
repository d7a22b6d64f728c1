#pragma once

#include "core/support/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace cuevane {

// What happens in the show that a rule can answer.
enum class ShowEvent {
    started,
    paused,
    orange,
    red,
    finished,
    overtime,
    next,
    messageShown,
    messageHidden,
    blackoutOn,
    blackoutOff,
    showEnded,
    resumed,  // a paused timer goes on (its own event: a GO must not be sent again)
};
inline constexpr int kShowEventCount = 13;

QString showEventKey(ShowEvent event);  // "started", the name in files and in {event}
QString showEventLabel(ShowEvent event);  // "Timer lancé", as the panel says it
std::optional<ShowEvent> showEventFromKey(const QString& key);

// One rule: on an event, send an OSC message, an HTTP request or an MQTT message. Texts may hold
// placeholders ({title}, {remaining_s}…), filled in when the rule fires.
struct AutomationRule {
    enum class Target { osc, http, mqtt };
    static constexpr int kMaxTimeoutMs = 30000;
    static constexpr int kMaxTextLength = 4096;

    QString id;
    bool enabled = true;
    ShowEvent event = ShowEvent::started;
    Target target = Target::osc;
    // OSC
    QString host = QStringLiteral("127.0.0.1");
    int port = 53000;
    QString address = QStringLiteral("/cuevane/event");
    QString arguments;  // blank-separated; each one a number or a text
    // HTTP
    QString method = QStringLiteral("POST");
    QString url;
    QString body;
    int timeoutMs = 2000;
    bool allowOtherHosts = false;  // a redirect to another host is followed only when allowed
    // MQTT
    QString topic;
    QString payload;

    bool operator==(const AutomationRule&) const = default;

    // Why this rule cannot be sent, in French, or nothing when it can.
    std::optional<QString> problem() const;
    Json toJson() const;
    // Throws std::runtime_error on a malformed rule.
    static AutomationRule fromJson(const Json& j);
};

QString targetKey(AutomationRule::Target target);  // "osc", "http", "mqtt"

struct AutomationSettings {
    static constexpr int kMaxRules = 100;
    bool enabled = false;
    QList<AutomationRule> rules;
    bool operator==(const AutomationSettings&) const = default;

    Json toJson() const;
    // Throws std::runtime_error when the whole does not read. A rule that does not read, and every rule past
    // kMaxRules, throws too, unless `leftOut` is given: then it is left out and said there ("règle 3 : …").
    static AutomationSettings fromJson(const Json& j, QStringList* leftOut = nullptr);
};

}  // namespace cuevane
