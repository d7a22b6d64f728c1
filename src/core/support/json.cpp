/*
 * Parses, reads and prints JSON, reporting unusable input as JsonReadError. Text first goes
 * through a cheap scan for depth and size, then through the parser, whose exceptions are
 * converted. The typed readers share one lookup that treats a missing key and null alike, and one
 * function that words the type errors.
 */
#include "core/support/json.h"

#include "core/support/limits.h"

#include <limits>

namespace cuevane {

namespace {
// One pass over the text, outside strings: the deepest nesting, and the separators, which bound the values
// (nesting being bounded too).
void checkShape(const std::string& text) {
    int depth = 0;
    // Starts at one for the root value; each comma or colon then adds one, so [1,2,3] counts 3 and
    // {"a":1} counts 2. It is an estimate for the limit, not an exact count.
    size_t values = 1;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it are not miscounted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > limits::kMaxJsonDepth)
                    throw JsonReadError("FormatException: imbrication trop profonde (plus de " +
                                        std::to_string(limits::kMaxJsonDepth) + " niveaux)");
                break;
            case ']':
            // Unbalanced closers are not reported here; the syntax is left to the parser.
            case '}': --depth; break;
            case ',':
            case ':':
                if (++values > limits::kMaxJsonValues)
                    throw JsonReadError("FormatException: trop de valeurs (plus de " + std::to_string(limits::kMaxJsonValues) +
                                        ")");
                break;
            default: break;
        }
    }
}
}  // namespace

// An indent of -1 puts everything on one line; the replace handler substitutes U+FFFD for invalid
// UTF-8 bytes.
std::string dumpCompact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dumpIndented(const Json& j, int indent) { return j.dump(indent, ' ', false, Json::error_handler_t::replace); }

Json parseJson(const std::string& text) {
    checkShape(text);
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        // Callers then need to catch one exception type for both refused and malformed texts.
        throw JsonReadError(std::string("FormatException: ") + e.what());
    }
}

namespace {
// The result points into obj, so it is valid only while obj lives and is not modified.
const Json* field(const Json& obj, const char* key) {
    if (!obj.is_object()) throw JsonReadError("objet JSON attendu");
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}
[[noreturn]] void wrongType(const char* key, const char* expected, const Json& v) {
    throw JsonReadError(std::string("champ \"") + key + "\": " + expected + " attendu, " + v.type_name() + " trouvé");
}
}  // namespace

std::optional<QString> readString(const Json& obj, const char* key) {
    const Json* v = field(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "texte", *v);
    return qstr(v->get_ref<const std::string&>());
}

std::optional<int64_t> readInteger(const Json& obj, const char* key) {
    const Json* v = field(obj, key);
    if (!v) return std::nullopt;
    // The parser stores non-negative integers as unsigned. They are range-checked first, because a
    // value above the int64_t maximum would otherwise turn negative in the conversion.
    if (v->is_number_unsigned()) {
        const auto u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw JsonReadError(std::string("champ \"") + key + "\": entier hors limites");
        return static_cast<int64_t>(u);
    }
    // A number written with a fraction is refused even when whole: 3.0 is a float, not an integer.
    if (!v->is_number_integer()) wrongType(key, "entier", *v);
    return v->get<int64_t>();
}

std::optional<double> readNumber(const Json& obj, const char* key) {
    const Json* v = field(obj, key);
    if (!v) return std::nullopt;
    // Integers pass as well, so a scale written as 2 reads as 2.0.
    if (!v->is_number()) wrongType(key, "nombre", *v);
    return v->get<double>();
}

std::optional<bool> readBool(const Json& obj, const char* key) {
    const Json* v = field(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "booléen", *v);
    return v->get<bool>();
}

QString describeObject(const Json& obj) {
    QString out = "{";
    bool first = true;
    for (const auto& [key, value] : obj.items()) {
        if (!first) out += ", ";
        first = false;
        out += qstr(key) + ": ";
        // Only strings directly inside an object lose their quotes; arrays go through dumpCompact
        // and keep theirs. {"a":"x","b":["y"]} gives {a: x, b: ["y"]}.
        if (value.is_string()) out += qstr(value.get<std::string>());
        else if (value.is_object()) out += describeObject(value);
        else out += qstr(dumpCompact(value));
    }
    return out + "}";
}

}  // namespace cuevane
