#pragma once

#include "automations/automation_rule.h"
#include "automations/automation_sender.h"
#include "automations/show_events.h"
#include "core/models/room_state.h"
#include "core/support/log_budget.h"
#include "core/support/rate_limiter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>
#include <unordered_map>

namespace cuevane {

class Clock;
class RoomStateNotifier;

// Events out ("Automatisations", off by default): when a timer starts, turns orange or red, ends, runs
// over, when the next one comes, a message is shown or hidden, the screens go black or the show ends, the
// rules for that event send an OSC message, an HTTP request or an MQTT message. Kept in
// "automatisations.json" in the support folder. Sending never waits here (AutomationSender's thread, the
// MQTT client's thread); each rule has its own budget of sends, and what went wrong is said once in the
// panel and in a budgeted log line. A standby that follows another post's show sends nothing: the writer
// does.
class AutomationService : public QObject {
    Q_OBJECT
public:
    // Publishes an MQTT message without waiting; says why it cannot, or nothing when it went to the link.
    using MqttPublisher = std::function<std::optional<QString>(const QString& topic, const QByteArray& payload)>;
    // A rule's sends: a burst, then a steady rate; the rest are dropped and counted.
    static constexpr double kBurst = 10;
    static constexpr double kPerSecond = 5;

    AutomationService(RoomStateNotifier& room, const Clock& clock, const QString& supportDirectory, QObject* parent = nullptr);
    ~AutomationService() override;

    void setMqttPublisher(MqttPublisher publisher) { mqtt_ = std::move(publisher); }

    const AutomationSettings& settings() const { return settings_; }
    // Stores and applies. A rule that cannot be sent is kept, and says why in its status.
    void apply(const AutomationSettings& settings);
    // The operator's "Tester": sends the rule now with the show as it is, whatever its event.
    void test(const QString& ruleId);
    // The last word about a rule ("HTTP 200", "pas de réponse en 2000 ms"), and the events a flood made it
    // ignore ("trop d'événements : 9 ignorés").
    QString status(const QString& ruleId) const;
    bool statusIsError(const QString& ruleId) const;
    // What the file held that could not be read at start-up, said to the operator; empty when all read.
    const QString& leftOutNote() const { return leftOutNote_; }

signals:
    void settingsChanged();
    void statusChanged(const QString& ruleId);
    // After every rule of an event was handed to a sender (for the benchmark and the tests).
    void eventFired(cuevane::ShowEvent event);

private:
    void load();
    void store();
    // Checks every rule once, when the rules are set: a rule that cannot be sent says why and is skipped.
    void checkRules();
    void onChanged(const RoomStatePtr& before, const RoomStatePtr& after);
    void onCrossing();
    void planCrossing();
    void fire(ShowEvent event, const RoomState& state);
    // The rule's message, or none (with the reason in its status) when it goes no further.
    std::optional<Outgoing> outgoingFor(const AutomationRule& rule, const Placeholders& values);
    void onSent(const QString& ruleId, bool ok, const QString& detail);
    void setStatus(const QString& ruleId, bool failing, const QString& text);

    RoomStateNotifier& room_;
    const Clock& clock_;
    QString path_;
    AutomationSettings settings_;
    AutomationSender sender_;
    MqttPublisher mqtt_;
    ThresholdWatch thresholds_;
    QTimer crossing_;
    std::unordered_map<QString, RateLimiter> budgets_;
    QSet<QString> unsendable_;  // rules checked when they were set: a send does not check them again
    QHash<QString, QString> status_;
    QHash<QString, bool> failing_;
    QString leftOutNote_;
    LogBudget lines_{QStringLiteral("automatisations"), 20, 0.2};
};

}  // namespace cuevane
