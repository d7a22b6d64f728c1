/*
 * Declares the ScreenInfo implementation backed by QGuiApplication's screens.
 */
#pragma once

#include "platform/screen_info.h"

namespace cuevane {

class QtScreenInfo final : public ScreenInfo {
public:
    QRect visibleAreaAtPointer() const override;
    QList<QRect> visibleAreas() const override;
};

}  // namespace cuevane
