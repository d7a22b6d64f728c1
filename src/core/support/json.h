#pragma once

#include <QString>
#include <cstdint>
#include "core/support/json_fwd.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace cuevane {

// Every JSON form keeps the key order as written (Json is nlohmann::ordered_json, support/json_fwd.h).

// A JSON text or value that does not have the expected shape.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline Json toJson(const QString& s) { return Json(s.toStdString()); }
inline Json toJson(const std::optional<QString>& s) { return s ? toJson(*s) : Json(nullptr); }
inline QString qstr(const std::string& s) { return QString::fromStdString(s); }

// Compact text, non-ASCII as it is; invalid UTF-8 never throws (our strings come from QString anyway).
std::string dumpCompact(const Json& j);
std::string dumpIndented(const Json& j, int indent);

// Parses a whole text; throws JsonReadError with the parser's message. Texts nested deeper than
// limits::kMaxJsonDepth or holding more than limits::kMaxJsonValues values are refused before any parsing,
// so that neither the parser nor a reader recursing over the result can exhaust the stack or the memory.
Json parseJson(const std::string& text);

// Strict field readers: null or missing gives nullopt, another type throws JsonReadError.
std::optional<QString> readString(const Json& obj, const char* key);
std::optional<int64_t> readInteger(const Json& obj, const char* key);
std::optional<double> readNumber(const Json& obj, const char* key);
std::optional<bool> readBool(const Json& obj, const char* key);

// Text form used in log lines: {key: value, ...}, strings unquoted, null for none.
QString describeObject(const Json& obj);

}  // namespace cuevane
