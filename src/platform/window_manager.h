#pragma once

#include "platform/platform_plugin.h"

#include <QColor>
#include <QSize>

class QWidget;

namespace cuevane {

struct WindowOptions {
    QSize size{1400, 900};
    QSize minimumSize{1000, 600};
    QColor backgroundColor{0, 0, 0, 0};
    bool skipTaskbar = false;
    QString title = QStringLiteral("Cuevane");
};

class WindowManager : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("window_manager"); }
    // Brings the window back to normal state, sizes and centres it on the screen holding the pointer.
    virtual void prepare(QWidget& window, const WindowOptions& options) = 0;
    virtual void showAndFocus(QWidget& window) = 0;
};

}  // namespace cuevane
