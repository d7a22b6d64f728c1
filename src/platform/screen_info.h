#pragma once

#include "platform/platform_plugin.h"

#include <QList>
#include <QPoint>
#include <QRect>

namespace cuevane {

class ScreenInfo : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("screen_retriever"); }
    // Visible area of the display holding the pointer, or of the primary display if none does.
    virtual QRect visibleAreaAtPointer() const = 0;
    // Visible areas of every display.
    virtual QList<QRect> visibleAreas() const = 0;
};

}  // namespace cuevane
