#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace cuevane {

// Where the main window opens and how it is remembered ("x,y,width,height,maximised" in the preferences).
struct WindowPlacement {
    QRect geometry;  // the normal (not maximised) geometry
    bool maximized = false;

    QString encode() const;
    static std::optional<WindowPlacement> decode(const QString& text);
};

// Where the operator left the window when that still lies on one of the screens (its top strip, where the
// title bar is, on an available area; shrunk to that area if the screen got smaller); otherwise centred on
// the area at the pointer at the size asked for, or maximised there when that size does not fit.
WindowPlacement placeWindow(QSize wanted, QSize minimum, const QRect& areaAtPointer, const QList<QRect>& areas,
                            const std::optional<WindowPlacement>& remembered);

}  // namespace cuevane
