#include "platform/qt/qt_screen_info.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace cuevane {

QRect QtScreenInfo::visibleAreaAtPointer() const {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace cuevane
