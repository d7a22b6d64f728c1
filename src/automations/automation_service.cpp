#include "automations/automation_service.h"

#include "core/support/json.h"
#include "core/support/log.h"
#include "core/support/redaction.h"
#include "platform/clock.h"
#include "remote/osc_message.h"
#include "show/state/room_state_provider.h"
#include "show/storage/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <climits>

namespace cuevane {

namespace {
constexpr qint64 kFileLimit = qint64{2} * 1024 * 1024;

// Each blank-separated argument: a number stays a number (int32, or float32 with a point), a text
// placeholder stays a text whatever it holds ("{title}" of "2025" is the text "2025").
QList<OscArgument> oscArguments(const QString& typed, const Placeholders& values) {
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]{1,10}$"));
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+\\.[0-9]+$"));
    static const QRegularExpression placeholder(QStringLiteral("^\\{([a-z_]+)\\}$"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<OscArgument> out;
    for (const QString& part : typed.split(blanks, Qt::SkipEmptyParts)) {
        const QString text = expand(part, values);
        const auto whole = placeholder.match(part);
        // A text placeholder stays a text, even when what it holds reads as a number.
        const bool asText = whole.hasMatch() && isTextPlaceholder(whole.captured(1));
        if (!asText && integer.match(text).hasMatch()) {
            const qlonglong n = text.toLongLong();
            if (n >= INT_MIN && n <= INT_MAX) out << static_cast<int32_t>(n);
            else out << static_cast<float>(n);
        } else if (!asText && decimal.match(text).hasMatch()) {
            out << text.toFloat();
        } else {
            out << text;
        }
    }
    return out;
}
}  // namespace

AutomationService::AutomationService(RoomStateNotifier& room, const Clock& clock, const QString& supportDirectory,
                                     QObject* parent)
    : QObject(parent),
      room_(room),
      clock_(clock),
      path_(supportDirectory.isEmpty() ? QString() : QDir(supportDirectory).filePath(QStringLiteral("automatisations.json"))) {
    crossing_.setSingleShot(true);
    crossing_.setTimerType(Qt::PreciseTimer);
    connect(&crossing_, &QTimer::timeout, this, &AutomationService::onCrossing);
    connect(&room_, &RoomStateNotifier::changed, this, &AutomationService::onChanged);
    connect(&sender_, &AutomationSender::finished, this, &AutomationService::onSent);
    load();
    thresholds_.crossed(room_.state(), clock_.nowMs());  // what is already past when we start is not news
    planCrossing();
}

AutomationService::~AutomationService() = default;

void AutomationService::load() {
    if (path_.isEmpty() || !QFileInfo::exists(path_)) return;
    try {
        QStringList leftOut;
        settings_ = AutomationSettings::fromJson(parseJson(readWholeFile(path_, kFileLimit).toStdString()), &leftOut);
        checkRules();
        if (!leftOut.isEmpty()) {
            // The rules that read stay in use; the file as it was is kept for the ones that did not.
            const QString copy = keepUnreadableCopy(path_, clock_.nowMs());
            const QString what = redactedSecrets(leftOut.join(QStringLiteral(" ; ")));
            leftOutNote_ = QStringLiteral(
                               "Au démarrage, des règles n'ont pas pu être lues et sont laissées de côté "
                               "(%1). Le fichier d'origine est gardé : %2")
                               .arg(what, copy);
            log(QStringLiteral("Automatisations: laissé de côté : %1 ; copie gardée : %2").arg(what, copy));
        }
    } catch (const std::exception& e) {
        const QString copy = keepUnreadableCopy(path_, clock_.nowMs());
        log(QStringLiteral("Automatisations: fichier illisible (%1), copie gardée : %2").arg(QString::fromUtf8(e.what()), copy));
    }
}

void AutomationService::store() {
    if (path_.isEmpty()) return;
    try {
        writeFileAtomically(path_, QByteArray::fromStdString(dumpIndented(settings_.toJson(), 2)));
    } catch (const std::exception& e) {
        log(QStringLiteral("Automatisations: sauvegarde impossible : ") + QString::fromUtf8(e.what()));
    }
}

void AutomationService::apply(const AutomationSettings& settings) {
    AutomationSettings next = settings;
    if (next.rules.size() > AutomationSettings::kMaxRules) next.rules.resize(AutomationSettings::kMaxRules);
    if (next == settings_) return;
    const bool turnedOn = next.enabled && !settings_.enabled;
    settings_ = std::move(next);
    // What is kept about rules that are gone goes with them.
    QSet<QString> ids;
    for (const AutomationRule& r : settings_.rules) ids.insert(r.id);
    status_.removeIf([&ids](const auto& it) { return !ids.contains(it.key()); });
    failing_.removeIf([&ids](const auto& it) { return !ids.contains(it.key()); });
    std::erase_if(budgets_, [&ids](const auto& it) { return !ids.contains(it.first); });
    checkRules();
    store();
    if (turnedOn) {
        thresholds_ = ThresholdWatch();
        thresholds_.crossed(room_.state(), clock_.nowMs());
    }
    planCrossing();
    emit settingsChanged();
}

void AutomationService::checkRules() {
    unsendable_.clear();
    for (const AutomationRule& r : settings_.rules) {
        if (const auto why = r.problem()) {
            unsendable_.insert(r.id);
            setStatus(r.id, true, *why);
        } else if (failing_.value(r.id) && !status_.value(r.id).isEmpty()) {
            setStatus(r.id, false, QString());
        }
    }
}

void AutomationService::onChanged(const RoomStatePtr& before, const RoomStatePtr& after) {
    // Nothing happened in the room when the show is put back as it was (a restart) or followed: kept in
    // step, so that what was already said is not said again.
    if (!settings_.enabled || room_.following() || room_.restoringCommit() || !before || !after) {
        // Kept in step, so that what the writer already said is not said again after a takeover.
        if (after) thresholds_.crossed(*after, clock_.nowMs());
        planCrossing();
        return;
    }
    for (ShowEvent e : eventsOfChange(*before, *after)) fire(e, *after);
    // A change can cross a threshold by itself (time taken off puts a timer in the red).
    for (ShowEvent e : thresholds_.crossed(*after, clock_.nowMs())) fire(e, *after);
    planCrossing();
}

void AutomationService::onCrossing() {
    const QList<ShowEvent> crossed = thresholds_.crossed(room_.state(), clock_.nowMs());
    if (settings_.enabled && !room_.following())
        for (ShowEvent e : crossed) fire(e, room_.state());
    planCrossing();
}

void AutomationService::planCrossing() {
    crossing_.stop();
    if (!settings_.enabled || settings_.rules.isEmpty()) return;
    if (const auto wait = thresholds_.untilNext(room_.state(), clock_.nowMs()))
        crossing_.start(static_cast<int>(std::clamp<int64_t>(*wait, 0, 24LL * 3600 * 1000)));
}

void AutomationService::fire(ShowEvent event, const RoomState& state) {
    std::optional<Placeholders> values;  // made once per event, only when a rule wants it
    QList<Outgoing> outgoing;
    for (const AutomationRule& rule : settings_.rules) {
        if (!rule.enabled || rule.event != event || unsendable_.contains(rule.id)) continue;
        RateLimiter& budget = budgets_.try_emplace(rule.id, kBurst, kPerSecond).first->second;
        if (!budget.allow(RateLimiter::Clock::now())) {
            // Said in the log when the flood starts; the panel keeps the count.
            if (budget.skipped() == 1)
                lines_.log(QStringLiteral("Automatisations: règle %1 : trop d'événements, les suivants sont ignorés")
                               .arg(rule.id.left(8)));
            emit statusChanged(rule.id);
            continue;
        }
        if (!values) values = placeholdersFor(event, state, clock_.nowMs());
        if (auto o = outgoingFor(rule, *values)) outgoing << std::move(*o);
    }
    sender_.send(std::move(outgoing));
    emit eventFired(event);
}

void AutomationService::test(const QString& ruleId) {
    for (const AutomationRule& rule : settings_.rules) {
        if (rule.id != ruleId) continue;
        if (const auto why = rule.problem()) return setStatus(rule.id, true, *why);
        if (auto o = outgoingFor(rule, placeholdersFor(rule.event, room_.state(), clock_.nowMs()))) sender_.send({std::move(*o)});
        return;
    }
}

std::optional<Outgoing> AutomationService::outgoingFor(const AutomationRule& rule, const Placeholders& values) {
    switch (rule.target) {
        case AutomationRule::Target::osc:
            return Outgoing{rule.id, OutgoingOsc{rule.host.trimmed(), static_cast<quint16>(rule.port),
                                                 encodeOscMessage(rule.address, oscArguments(rule.arguments, values))}};
        case AutomationRule::Target::http: {
            OutgoingHttp http;
            http.method = rule.method.toLatin1();
            http.url = QUrl(expand(rule.url, values, Escape::url), QUrl::StrictMode);
            // A body that is JSON gets its values as JSON strings' contents, so that a quote in a title stays text.
            const QString trimmed = rule.body.trimmed();
            const bool json = trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['));
            if (rule.method == QLatin1String("POST")) {
                http.body = expand(rule.body, values, json ? Escape::json : Escape::none).toUtf8();
                http.contentType = json ? QByteArrayLiteral("application/json") : QByteArrayLiteral("text/plain; charset=utf-8");
            }
            http.timeoutMs = rule.timeoutMs;
            http.allowOtherHosts = rule.allowOtherHosts;
            if (!http.url.isValid()) {
                setStatus(rule.id, true, QStringLiteral("URL invalide une fois remplie"));
                return std::nullopt;
            }
            return Outgoing{rule.id, std::move(http)};
        }
        case AutomationRule::Target::mqtt: {
            // The link's client thread sends it; nothing for the sender.
            const QString topic = expand(rule.topic, values);
            if (!mqtt_) setStatus(rule.id, true, QStringLiteral("pas de lien MQTT"));
            else if (const auto why = mqtt_(topic, expand(rule.payload, values).toUtf8())) setStatus(rule.id, true, *why);
            else setStatus(rule.id, false, QStringLiteral("MQTT publié sur « %1 »").arg(topic));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void AutomationService::onSent(const QString& ruleId, bool ok, const QString& detail) { setStatus(ruleId, !ok, detail); }

QString AutomationService::status(const QString& ruleId) const {
    QString last = status_.value(ruleId);
    const auto budget = budgets_.find(ruleId);
    if (budget == budgets_.end() || budget->second.skipped() == 0) return last;
    const QString flood = QStringLiteral("trop d'événements : %1 ignorés").arg(budget->second.skipped());
    return last.isEmpty() ? flood : last + QStringLiteral(" · ") + flood;
}

bool AutomationService::statusIsError(const QString& ruleId) const {
    const auto budget = budgets_.find(ruleId);
    return failing_.value(ruleId) || (budget != budgets_.end() && budget->second.skipped() > 0);
}

void AutomationService::setStatus(const QString& ruleId, bool failing, const QString& said) {
    // What a receiver or Qt says may carry the rule's URL, and a key in its query.
    const QString text = redactedSecrets(said);
    const bool wasFailing = failing_.value(ruleId);
    const QString before = status_.value(ruleId);
    status_.insert(ruleId, text);
    failing_.insert(ruleId, failing);
    // A fault is logged when it starts or changes, not at every send.
    if (failing && (!wasFailing || before != text))
        lines_.log(QStringLiteral("Automatisations: règle %1 : %2").arg(ruleId.left(8), text));
    if (before != text || wasFailing != failing) emit statusChanged(ruleId);
}

}  // namespace cuevane
