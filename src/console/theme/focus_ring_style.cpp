/*
 * Lets Fusion draw, then adds a ring on top for widgets reached by the keyboard. The two overrides
 * share one test and one ring: the focus rectangle serves widgets other than push buttons, and the
 * push button control serves those, so a button does not get two rings.
 */
#include "console/theme/focus_ring_style.h"

#include "console/theme/theme.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

namespace cuevane {

// The proxy takes ownership of the Fusion style given to it.
FocusRingStyle::FocusRingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

namespace {
// Focus alone also comes from a mouse click; the second flag is set once the keyboard has moved
// the focus.
bool reachedByKeyboard(const QStyleOption* option) {
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

void drawRing(const QStyleOption* option, QPainter* painter) {
    // The painter belongs to the caller, who goes on drawing with it, so its pen, brush and hints
    // are put back.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(Theme::current().onSurface, 2));
    painter->setBrush(Qt::NoBrush);
    // A 2-pixel pen reaches 1 pixel to each side of its path, so the inset of 1 keeps the whole
    // ring inside the widget's rectangle.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
    painter->restore();
}
}  // namespace

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A push button draws its own below, flat or not.
    if (element == PE_FrameFocusRect && reachedByKeyboard(option) && !qobject_cast<const QPushButton*>(widget))
        drawRing(option, painter);
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    // The base draws first; the other way round, the button's face would cover the ring.
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && reachedByKeyboard(option)) drawRing(option, painter);
}

}  // namespace cuevane
