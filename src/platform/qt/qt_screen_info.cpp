/*
 * Reports the parts of the displays that windows may use, without panels or taskbars. With no
 * screen at all, the results are a null rectangle and an empty list.
 */
#include "platform/qt/qt_screen_info.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace cuevane {

QRect QtScreenInfo::visibleAreaAtPointer() const {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // The pointer can be at a position that belongs to no screen.
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QList<QRect> QtScreenInfo::visibleAreas() const {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    return areas;
}

}  // namespace cuevane
