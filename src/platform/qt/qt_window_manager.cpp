#include "platform/qt/qt_window_manager.h"

#include "platform/screen_info.h"

#include <QWidget>

namespace cuevane {

void QtWindowManager::prepare(QWidget& window, const WindowOptions& options) {
    // Normal title bar with its buttons; out of full screen, maximised or minimised.
    window.setWindowFlag(Qt::FramelessWindowHint, false);
    window.setWindowState(Qt::WindowNoState);
    window.resize(options.size);
    if (screens_) {
        const QRect area = screens_->visibleAreaAtPointer();
        if (area.isValid()) {
            QRect frame(QPoint(), options.size);
            frame.moveCenter(area.center());
            frame.moveLeft(qMax(area.left(), frame.left()));
            frame.moveTop(qMax(area.top(), frame.top()));
            window.move(frame.topLeft());
        }
    }
    window.setMinimumSize(options.minimumSize);
    // The console paints its whole surface; the transparent window colour only matters before the first
    // frame, so the window keeps the system's default there.
    window.setWindowFlag(Qt::Tool, options.skipTaskbar);
    window.setWindowTitle(options.title);
}

void QtWindowManager::showAndFocus(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace cuevane
