/*
 * Parses the action and query of a control request into a ControlCommand, and compares remote
 * keys. Actions without parameters come from a table; the others read and check their own, so a
 * returned command has its values within the limits set here. A bad parameter gives a 400 and an
 * unknown action a 404, while parameters an action does not use are ignored. Whether a timer
 * exists is left to ControlCommand::applyTo().
 */
#include "remote/http_control.h"

#include <QUrlQuery>
#include <charconv>

namespace cuevane {

namespace {

ControlError bad(const QString& message) { return {400, message}; }

// Keeps a missing parameter apart from an empty one: "text=" gives an empty string, no "text" at
// all gives nullopt.
std::optional<QString> param(const QUrlQuery& query, const char* name) {
    const QString key = QString::fromLatin1(name);
    if (!query.hasQueryItem(key)) return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// A whole number of this many digits at most, no sign, no fraction, no exponent.
std::optional<int64_t> wholeNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    // 18 digits stay below the int64_t maximum of about 9.2e18, so the conversion cannot overflow.
    if (bytes.isEmpty() || bytes.size() > 18) return std::nullopt;
    // Needed because from_chars() would accept a leading minus sign. Leading zeros pass: "007"
    // gives 7.
    for (char c : bytes)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (error != std::errc() || end != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}

// Case matters: "True" gives no value, which the caller answers with a 400.
std::optional<bool> onOff(const QString& text) {
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("on")) return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("off")) return false;
    return std::nullopt;
}

}  // namespace

bool keysMatch(std::string_view presented, std::string_view expected) {
    // Without this, an empty expected key would match a request that carries none.
    if (expected.empty()) return false;
    // Differences are gathered over the whole expected key rather than returned at the first one,
    // so the time taken does not tell how many leading characters were right. The length has its
    // own mark: "abcd" against "abc" agrees in all three compared characters, yet diff stays 1.
    unsigned char diff = presented.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ (i < presented.size() ? presented[i] : 0));
    return diff == 0;
}

ControlParse parseHttpControl(std::string_view actionText, std::string_view queryText) {
    // '+' stands for a blank in form-encoded values, as button panels send them.
    QString raw = QString::fromUtf8(queryText.data(), qsizetype(queryText.size()));
    // Must happen before decoding, while a real plus sign is still written "%2B": "a+b%2Bc"
    // becomes "a b+c".
    raw.replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QUrlQuery query(raw);
    const QString action = QString::fromUtf8(actionText.data(), qsizetype(actionText.size()));
    using A = ControlCommand::Action;
    ControlCommand c;
    // Matched exactly, including case and the slash; parameters sent with these actions are not
    // read.
    static const std::pair<const char*, A> simple[] = {{"start", A::start},
                                                       {"pause", A::pause},
                                                       {"toggle", A::toggle},
                                                       {"reset", A::reset},
                                                       {"next", A::next},
                                                       {"previous", A::previous},
                                                       {"message/hide", A::hideMessage},
                                                       {"message/flash", A::flashMessage}};
    for (const auto& [name, a] : simple)
        if (action == QLatin1String(name)) {
            c.action = a;
            return c;
        }
    if (action == QLatin1String("add") || action == QLatin1String("subtract")) {
        c.action = action == QLatin1String("add") ? A::add : A::subtract;
        const auto ms = param(query, "ms");
        // A missing ms and a malformed one both end as nullopt and get the same 400.
        const auto value = ms ? wholeNumber(*ms) : std::nullopt;
        // The limit itself is allowed: 86400000 passes, 86400001 does not. Zero is refused too.
        if (!value || *value <= 0 || *value > ControlCommand::kMaxMs)
            return bad(QStringLiteral("paramètre ms attendu : un entier de 1 à %1").arg(ControlCommand::kMaxMs));
        c.ms = *value;
        return c;
    }
    if (action == QLatin1String("select")) {
        c.action = A::select;
        const auto position = param(query, "position");
        const auto id = param(query, "id");
        // Equal means both are present or both absent; exactly one must be given.
        if (position.has_value() == id.has_value()) return bad(QStringLiteral("paramètre position ou id attendu"));
        if (position) {
            const auto value = wholeNumber(*position);
            // The upper bound also keeps the cast to int below in range, as wholeNumber() can
            // return up to 18 digits.
            if (!value || *value < 1 || *value > 1000000) return bad(QStringLiteral("paramètre position invalide"));
            c.position = int(*value);
        } else {
            if (id->isEmpty() || id->size() > 200) return bad(QStringLiteral("paramètre id invalide"));
            c.id = *id;
        }
        return c;
    }
    if (action == QLatin1String("message/show")) {
        c.action = A::showMessage;
        const auto text = param(query, "text");
        // Counts UTF-16 units after decoding, so "%C3%A9" counts as 1, not 6. An empty text is
        // accepted.
        if (!text || text->size() > ControlCommand::kMaxTextLength)
            return bad(QStringLiteral("paramètre text attendu (%1 caractères au plus)").arg(ControlCommand::kMaxTextLength));
        c.text = *text;
        // Without this parameter the colour stays at ControlCommand's default, green.
        if (const auto colour = param(query, "color")) {
            const auto value = messageColorFromName(*colour);
            if (!value) return bad(QStringLiteral("paramètre color attendu : green, orange ou red"));
            c.color = *value;
        }
        return c;
    }
    if (action == QLatin1String("blackout") || action == QLatin1String("autoadvance") || action == QLatin1String("overtime")) {
        // The last branch can only be autoadvance, since the test above admits just these three
        // names.
        c.action = action == QLatin1String("blackout")   ? A::blackout
                   : action == QLatin1String("overtime") ? A::overtime
                                                         : A::autoAdvance;
        // The wanted state has to be given: a missing "on" is refused, not taken as a toggle.
        const auto on = param(query, "on");
        const auto value = on ? onOff(*on) : std::nullopt;
        if (!value) return bad(QStringLiteral("paramètre on attendu : true ou false"));
        c.on = *value;
        return c;
    }
    return ControlError{404, QStringLiteral("action inconnue")};
}

}  // namespace cuevane
