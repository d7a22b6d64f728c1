#pragma once

#include "core/support/json_fwd.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace cuevane {

class ViewerCustomization {
public:
    ViewerCustomization() = default;
    ViewerCustomization(std::optional<QString> logoUrl, std::optional<QString> backgroundUrl,
                        std::optional<QString> backgroundColor, double logoScale, QString logoPosition, bool showCurrentTime,
                        bool showTimecode);

    const std::optional<QString>& logoUrl() const { return logoUrl_; }
    const std::optional<QString>& backgroundUrl() const { return backgroundUrl_; }
    const std::optional<QString>& backgroundColor() const { return backgroundColor_; }
    double logoScale() const { return logoScale_; }
    const QString& logoPosition() const { return logoPosition_; }
    bool showCurrentTime() const { return showCurrentTime_; }
    bool showTimecode() const { return showTimecode_; }

    // logoUrl / backgroundUrl given as an empty inner optional remove the image; backgroundColor always stays.
    struct Changes {
        std::optional<std::optional<QString>> logoUrl;
        std::optional<std::optional<QString>> backgroundUrl;
        std::optional<double> logoScale;
        std::optional<QString> logoPosition;
        std::optional<bool> showCurrentTime;
        std::optional<bool> showTimecode;
    };
    std::shared_ptr<const ViewerCustomization> copyWith(Changes c) const;

    Json toJson() const;
    // Throws JsonReadError on a value of the wrong type; null or missing keys take the defaults.
    static ViewerCustomization fromJson(const Json& json);

    // The logo's scale as the operator types it: a decimal number with a point or a French comma, from
    // kMinLogoScale to kMaxLogoScale (at 2 the logo already takes a sixth of a 1080p screen's height; more
    // covers the countdown). None for anything else.
    static constexpr double kMinLogoScale = 0.25;
    static constexpr double kMaxLogoScale = 2.0;
    static std::optional<double> parseLogoScale(const QString& text);
    static QString formatLogoScale(double scale);  // "1.5", "2.0"
    // Reads what it can: a value of the wrong type keeps its default and adds its error to `errors`.
    static ViewerCustomization readLenient(const Json& json, QStringList& errors);

private:
    std::optional<QString> logoUrl_;
    std::optional<QString> backgroundUrl_;
    std::optional<QString> backgroundColor_;
    double logoScale_ = 1.0;
    QString logoPosition_ = QStringLiteral("top-left");
    bool showCurrentTime_ = false;
    bool showTimecode_ = false;
};

using ViewerCustomizationPtr = std::shared_ptr<const ViewerCustomization>;

}  // namespace cuevane
