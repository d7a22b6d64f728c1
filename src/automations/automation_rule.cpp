#include "automations/automation_rule.h"

#include "core/support/json.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <array>

namespace cuevane {

namespace {
struct EventName {
    ShowEvent event;
    const char* key;
    const char* label;
};
constexpr std::array<EventName, kShowEventCount> kEvents{{
    {ShowEvent::started, "started", "Timer lancé"},
    {ShowEvent::paused, "paused", "Timer en pause"},
    {ShowEvent::orange, "orange", "Passage à l'orange"},
    {ShowEvent::red, "red", "Passage au rouge"},
    {ShowEvent::finished, "finished", "Timer terminé"},
    {ShowEvent::overtime, "overtime", "Dépassement commencé"},
    {ShowEvent::next, "next", "Timer suivant"},
    {ShowEvent::messageShown, "message_shown", "Message affiché"},
    {ShowEvent::messageHidden, "message_hidden", "Message masqué"},
    {ShowEvent::blackoutOn, "blackout_on", "Écran noir activé"},
    {ShowEvent::blackoutOff, "blackout_off", "Écran noir désactivé"},
    {ShowEvent::showEnded, "show_ended", "Fin du spectacle"},
    {ShowEvent::resumed, "resumed", "Timer repris"},
}};

const EventName& nameOf(ShowEvent event) { return kEvents[static_cast<size_t>(event)]; }

QString readText(const Json& j, const char* key, const QString& fallback) {
    QString text = readString(j, key).value_or(fallback);
    if (text.size() > AutomationRule::kMaxTextLength) throw JsonReadError(std::string(key) + " too long");
    return text;
}
}  // namespace

QString showEventKey(ShowEvent event) { return QString::fromLatin1(nameOf(event).key); }
QString showEventLabel(ShowEvent event) { return QString::fromUtf8(nameOf(event).label); }

std::optional<ShowEvent> showEventFromKey(const QString& key) {
    for (const EventName& e : kEvents)
        if (key == QLatin1String(e.key)) return e.event;
    return std::nullopt;
}

QString targetKey(AutomationRule::Target target) {
    switch (target) {
        case AutomationRule::Target::osc: return QStringLiteral("osc");
        case AutomationRule::Target::http: return QStringLiteral("http");
        case AutomationRule::Target::mqtt: return QStringLiteral("mqtt");
    }
    return {};
}

std::optional<QString> AutomationRule::problem() const {
    for (const QString* text : {&host, &address, &arguments, &url, &body, &topic, &payload})
        if (text->size() > kMaxTextLength) return QStringLiteral("texte trop long (4096 caractères au plus)");
    switch (target) {
        case Target::osc:
            if (host.trimmed().isEmpty()) return QStringLiteral("adresse du destinataire manquante");
            if (port < 1 || port > 65535) return QStringLiteral("port invalide (1 à 65535)");
            if (!address.startsWith(QLatin1Char('/')) || address.contains(QLatin1Char(' ')))
                return QStringLiteral("adresse OSC invalide (commence par /, sans espace)");
            return std::nullopt;
        case Target::http: {
            if (method != QLatin1String("GET") && method != QLatin1String("POST"))
                return QStringLiteral("méthode invalide (GET ou POST)");
            // The placeholders are filled in later; the address's form is checked with them blank.
            static const QRegularExpression placeholder(QStringLiteral("\\{[a-z_]+\\}"));
            QString shape = url;
            shape.replace(placeholder, QString());
            const QUrl u(shape, QUrl::StrictMode);
            if (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))
                return QStringLiteral("seules les URL http:// et https:// sont permises");
            if (!u.isValid() || u.host().isEmpty()) return QStringLiteral("URL invalide");
            if (url.section(QStringLiteral("://"), 1).section(QLatin1Char('/'), 0, 0).contains(QLatin1Char('{')))
                return QStringLiteral("l'hôte de l'URL ne peut pas venir d'un champ variable");
            if (timeoutMs < 100 || timeoutMs > kMaxTimeoutMs) return QStringLiteral("délai invalide (100 ms à 30 s)");
            return std::nullopt;
        }
        case Target::mqtt:
            if (topic.trimmed().isEmpty()) return QStringLiteral("sujet MQTT manquant");
            if (topic.contains(QLatin1Char('#')) || topic.contains(QLatin1Char('+')))
                return QStringLiteral("sujet MQTT invalide (ni # ni +)");
            return std::nullopt;
    }
    return std::nullopt;
}

Json AutomationRule::toJson() const {
    Json j = Json::object();
    j["id"] = cuevane::toJson(id);
    j["enabled"] = enabled;
    j["event"] = cuevane::toJson(showEventKey(event));
    j["target"] = cuevane::toJson(targetKey(target));
    switch (target) {
        case Target::osc:
            j["host"] = cuevane::toJson(host);
            j["port"] = port;
            j["address"] = cuevane::toJson(address);
            j["arguments"] = cuevane::toJson(arguments);
            break;
        case Target::http:
            j["method"] = cuevane::toJson(method);
            j["url"] = cuevane::toJson(url);
            j["body"] = cuevane::toJson(body);
            j["timeout_ms"] = timeoutMs;
            j["allow_other_hosts"] = allowOtherHosts;
            break;
        case Target::mqtt:
            j["topic"] = cuevane::toJson(topic);
            j["payload"] = cuevane::toJson(payload);
            break;
    }
    return j;
}

AutomationRule AutomationRule::fromJson(const Json& j) {
    if (!j.is_object()) throw JsonReadError("rule is not an object");
    AutomationRule r;
    r.id = readText(j, "id", QString());
    if (r.id.isEmpty()) r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.enabled = readBool(j, "enabled").value_or(true);
    const QString event = readText(j, "event", QString());
    const auto e = showEventFromKey(event);
    if (!e) throw JsonReadError("unknown event " + event.toStdString());
    r.event = *e;
    const QString target = readText(j, "target", QString());
    if (target == QLatin1String("osc")) r.target = Target::osc;
    else if (target == QLatin1String("http")) r.target = Target::http;
    else if (target == QLatin1String("mqtt")) r.target = Target::mqtt;
    else throw JsonReadError("unknown target " + target.toStdString());
    r.host = readText(j, "host", r.host);
    r.port = static_cast<int>(std::clamp<int64_t>(readInteger(j, "port").value_or(r.port), 0, 65536));
    r.address = readText(j, "address", r.address);
    r.arguments = readText(j, "arguments", QString());
    r.method = readText(j, "method", r.method);
    r.url = readText(j, "url", QString());
    r.body = readText(j, "body", QString());
    r.timeoutMs = static_cast<int>(std::clamp<int64_t>(readInteger(j, "timeout_ms").value_or(r.timeoutMs), 0, kMaxTimeoutMs + 1));
    r.allowOtherHosts = readBool(j, "allow_other_hosts").value_or(false);
    r.topic = readText(j, "topic", QString());
    r.payload = readText(j, "payload", QString());
    return r;
}

Json AutomationSettings::toJson() const {
    Json j = Json::object();
    j["enabled"] = enabled;
    Json list = Json::array();
    for (const AutomationRule& r : rules) list.push_back(r.toJson());
    j["rules"] = std::move(list);
    return j;
}

AutomationSettings AutomationSettings::fromJson(const Json& j, QStringList* leftOut) {
    if (!j.is_object()) throw JsonReadError("automations are not an object");
    AutomationSettings s;
    s.enabled = readBool(j, "enabled").value_or(false);
    if (j.contains("rules") && leftOut) {
        const Json& list = j["rules"];
        if (!list.is_array()) throw JsonReadError("rules is not a list");
        int number = 0;
        for (const Json& r : list) {
            ++number;
            if (s.rules.size() >= kMaxRules) {
                leftOut->append(QStringLiteral("règles %1 à %2 : plus de %3 règles").arg(number).arg(list.size()).arg(kMaxRules));
                break;
            }
            try {
                s.rules.append(AutomationRule::fromJson(r));
            } catch (const std::exception& e) {
                leftOut->append(QStringLiteral("règle %1 : %2").arg(number).arg(QString::fromUtf8(e.what())));
            }
        }
    } else if (j.contains("rules")) {
        const Json& list = j.at("rules");
        if (!list.is_array()) throw JsonReadError("rules is not a list");
        if (list.size() > static_cast<size_t>(kMaxRules)) throw JsonReadError("too many rules");
        for (const Json& r : list) s.rules.append(AutomationRule::fromJson(r));
    }
    return s;
}

}  // namespace cuevane
