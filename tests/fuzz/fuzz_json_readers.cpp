// The readers of the rundown and settings files: any bytes give records or a JsonReadError, nothing else.
#include "core/models/cuevane.h"
#include "core/models/viewer_customization.h"
#include "core/support/json.h"

#include <QStringList>

using namespace cuevane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json json;
    try {
        json = parseJson(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const JsonReadError&) {
        return 0;
    }
    if (json.is_array()) {
        for (const auto& element : json) {
            try {
                const Cuevane timer = Cuevane::fromJson(element);
                (void)dumpCompact(timer.toJson());
            } catch (const JsonReadError&) {
            }
        }
    }
    try {
        (void)ViewerCustomization::fromJson(json).toJson();
    } catch (const JsonReadError&) {
    }
    QStringList errors;
    (void)ViewerCustomization::readLenient(json.is_object() && json.contains("customization") ? json["customization"] : json,
                                           errors)
        .toJson();
    if (json.is_object()) (void)describeObject(json);
    return 0;
}
