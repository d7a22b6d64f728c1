/*
 * Holds the look of the viewer page and moves it to and from JSON, with two ways of reading.
 * fromJson stops at the first bad value by letting the reader's exception out, while readLenient
 * catches each one, records its message and goes on with a default. Both use the same field
 * readers and the same defaults. Separate helpers convert the logo scale between operator text and
 * a number.
 */
#include "core/models/viewer_customization.h"

#include "core/support/json.h"

#include <QLocale>
#include <cmath>

#include <cmath>

namespace cuevane {

ViewerCustomization::ViewerCustomization(std::optional<QString> logoUrl, std::optional<QString> backgroundUrl,
                                         std::optional<QString> backgroundColor, double logoScale, QString logoPosition,
                                         bool showCurrentTime, bool showTimecode)
    : logoUrl_(std::move(logoUrl)),
      backgroundUrl_(std::move(backgroundUrl)),
      backgroundColor_(std::move(backgroundColor)),
      logoScale_(logoScale),
      logoPosition_(std::move(logoPosition)),
      showCurrentTime_(showCurrentTime),
      showTimecode_(showTimecode) {}

// The image fields have two optional layers: an unset outer one keeps the current image, a set
// outer one with an empty inner one removes it.
ViewerCustomizationPtr ViewerCustomization::copyWith(Changes c) const {
    return std::make_shared<const ViewerCustomization>(
        c.logoUrl ? *c.logoUrl : logoUrl_, c.backgroundUrl ? *c.backgroundUrl : backgroundUrl_, backgroundColor_,
        c.logoScale.value_or(logoScale_), c.logoPosition.value_or(logoPosition_), c.showCurrentTime.value_or(showCurrentTime_),
        c.showTimecode.value_or(showTimecode_));
}

Json ViewerCustomization::toJson() const {
    Json j = Json::object();
    j["logo_url"] = cuevane::toJson(logoUrl_);
    j["background_url"] = cuevane::toJson(backgroundUrl_);
    j["background_color"] = cuevane::toJson(backgroundColor_);
    // Always a real number in the JSON form (1.0, never 1); a non-finite value has no JSON form.
    j["logo_scale"] = std::isfinite(logoScale_) ? logoScale_ : 1.0;
    j["logo_position"] = logoPosition_.toStdString();
    j["show_current_time"] = showCurrentTime_;
    j["show_timecode"] = showTimecode_;
    return j;
}

// The scale is taken as it stands, without the kMinLogoScale to kMaxLogoScale test that
// parseLogoScale applies.
ViewerCustomization ViewerCustomization::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonReadError("customization: objet JSON attendu");
    return ViewerCustomization(
        readString(json, "logo_url"), readString(json, "background_url"), readString(json, "background_color"),
        readNumber(json, "logo_scale").value_or(1.0), readString(json, "logo_position").value_or(QStringLiteral("top-left")),
        readBool(json, "show_current_time").value_or(false), readBool(json, "show_timecode").value_or(false));
}

ViewerCustomization ViewerCustomization::readLenient(const Json& json, QStringList& errors) {
    // Without an object there are no fields to read, so one error is recorded and every default is
    // returned.
    if (!json.is_object()) {
        errors << QStringLiteral("customization: objet JSON attendu");
        return {};
    }
    // Each field has its own try block, so one bad value costs only that field. The fallback also
    // fixes the return type, hence a QString rather than a literal for the position.
    auto read = [&](auto reader, const char* key, auto fallback) {
        try {
            return reader(json, key).value_or(fallback);
        } catch (const std::exception& e) {
            errors << QString::fromUtf8(e.what());
            return fallback;
        }
    };
    // Kept apart from read because these fields have no default value: a missing key must stay
    // none.
    auto readOptional = [&](const char* key) -> std::optional<QString> {
        try {
            return readString(json, key);
        } catch (const std::exception& e) {
            errors << QString::fromUtf8(e.what());
            return std::nullopt;
        }
    };
    double scale = read(readNumber, "logo_scale", 1.0);
    // readNumber checks the JSON type only, so NaN and infinity are replaced here, without an
    // error entry.
    if (!std::isfinite(scale)) scale = 1.0;
    return ViewerCustomization(readOptional("logo_url"), readOptional("background_url"), readOptional("background_color"), scale,
                               read(readString, "logo_position", QStringLiteral("top-left")),
                               read(readBool, "show_current_time", false), read(readBool, "show_timecode", false));
}

std::optional<double> ViewerCustomization::parseLogoScale(const QString& text) {
    QString t = text.trimmed();
    // "1,5" becomes "1.5" before the locale-independent conversion; "1,234.5" becomes "1.234.5",
    // which fails to parse and gives none.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    // NaN would pass both range comparisons, since each is false for it, so the finite test is
    // needed. Both limits are accepted.
    if (!ok || !std::isfinite(value) || value < kMinLogoScale || value > kMaxLogoScale) return std::nullopt;
    return value;
}

QString ViewerCustomization::formatLogoScale(double scale) {
    QString text = QString::number(scale, 'g', 6);
    // The 'g' format drops trailing zeros, so 2.0 comes out as "2" and gets its ".0" back, while
    // 1.5 is left alone. Six significant digits are kept: 1.234567 reads "1.23457".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

}  // namespace cuevane
