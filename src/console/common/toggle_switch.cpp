/*
 * Paints a switch from a stored value and turns clicks into requests. A click leaves value_ alone:
 * the owner receives toggleRequested, decides, and calls setValue(), which repaints.
 */
#include "console/common/toggle_switch.h"

#include "console/theme/theme.h"

#include <QPainter>

namespace cuevane {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { emit toggleRequested(!value_); });
}

void ToggleSwitch::setValue(bool on) {
    // An unchanged value costs no repaint. No signal is emitted in either case, so an owner can
    // call this while handling its own change without causing a loop.
    if (on == value_) return;
    value_ = on;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(2, 3, width() - 4, height() - 6);
    p.setPen(value_ ? Qt::NoPen : QPen(c.outline, 2));
    p.setBrush(value_ ? c.primary : c.surfaceVariant);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 8;
    // At the hinted 46 × 26 the track is 42 × 20 from x = 2, so the knob is 12 wide and starts at
    // x = 6 when off and x = 28 when on.
    const qreal x = value_ ? track.right() - d - 4 : track.left() + 4;
    p.setPen(Qt::NoPen);
    p.setBrush(value_ ? c.onPrimary : c.onSurfaceVariant);
    p.drawEllipse(QRectF(x, track.top() + 4, d, d));
    if (hasFocus()) {
        // Reached by Tab: a ring no one can miss, since Space now flips this switch.
        p.setPen(QPen(c.onSurface, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), height() / 2.0 - 1, height() / 2.0 - 1);
    }
}

}  // namespace cuevane
