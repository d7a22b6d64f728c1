/*
 * Converts a window placement to and from a line of five integers, and works out the rectangle a
 * window opens with. Text that is not five usable numbers decodes to nothing, which placeWindow
 * takes as no remembered placement. A remembered rectangle must first be matched to an area; both
 * it and a freshly centred one then go through the same clamping.
 */
#include "show/window_placement.h"

#include <QStringList>

namespace cuevane {

QString WindowPlacement::encode() const {
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(geometry.x())
        .arg(geometry.y())
        .arg(geometry.width())
        .arg(geometry.height())
        .arg(maximized ? 1 : 0);
}

std::optional<WindowPlacement> WindowPlacement::decode(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 5) return std::nullopt;
    int values[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    // Only the size is bounded. x and y may be negative, as on a screen to the left of the primary
    // one, and areaHolding deals with positions that lie on no area.
    if (values[2] <= 0 || values[3] <= 0 || values[2] > 100000 || values[3] > 100000) return std::nullopt;
    if (values[4] != 0 && values[4] != 1) return std::nullopt;
    return WindowPlacement{QRect(values[0], values[1], values[2], values[3]), values[4] == 1};
}

namespace {
// Enough of the title bar on an area to grab it with the pointer.
constexpr int kGrabWidth = 120;
constexpr int kGrabHeight = 30;

// The first area in list order that shares at least 120 by 15 pixels with the window's top strip
// wins. On an area spanning x 0 to 1919, a window at x 1850 shares only 70 and is not held.
std::optional<QRect> areaHolding(const QRect& window, const QList<QRect>& areas) {
    const QRect titleStrip(window.left(), window.top(), window.width(), kGrabHeight);
    for (const QRect& area : areas) {
        const QRect shared = area.intersected(titleStrip);
        if (shared.width() >= kGrabWidth && shared.height() >= kGrabHeight / 2) return area;
    }
    return std::nullopt;
}

QRect fitted(QRect window, const QRect& area, QSize minimum) {
    window.setWidth(std::max(minimum.width(), std::min(window.width(), area.width())));
    window.setHeight(std::max(minimum.height(), std::min(window.height(), area.height())));
    // Left and top are settled last, so a window whose minimum size exceeds the area keeps its
    // top-left corner in view and spills over to the right and below. On that same 1920-wide area,
    // a window 800 wide at x 1500 moves to x 1120.
    if (window.right() > area.right()) window.moveRight(area.right());
    if (window.bottom() > area.bottom()) window.moveBottom(area.bottom());
    if (window.left() < area.left()) window.moveLeft(area.left());
    if (window.top() < area.top()) window.moveTop(area.top());
    return window;
}
}  // namespace

WindowPlacement placeWindow(QSize wanted, QSize minimum, const QRect& areaAtPointer, const QList<QRect>& areas,
                            const std::optional<WindowPlacement>& remembered) {
    if (remembered) {
        if (const auto area = areaHolding(remembered->geometry, areas))
            return {fitted(remembered->geometry, *area, minimum), remembered->maximized};
    }
    if (!areaAtPointer.isValid()) return {QRect(QPoint(0, 0), wanted), false};
    QRect window(QPoint(), wanted);
    window.moveCenter(areaAtPointer.center());
    const bool fits = wanted.width() <= areaAtPointer.width() && wanted.height() <= areaAtPointer.height();
    // The rectangle is clamped even when the window opens maximised, because it is the normal
    // geometry the window returns to.
    return {fitted(window, areaAtPointer, minimum), !fits};
}

}  // namespace cuevane
