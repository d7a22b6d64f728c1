/*
 * Paints the console's rounded panel and builds the heading row and plain labels that go in it.
 * The card draws itself from the current theme at each paint, with the tint as its only state,
 * while the icon and muted text follow the theme through helpers.
 */
#include "console/common/card.h"

#include "console/theme/theme.h"
#include "console/theme/themed.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace cuevane {

Card::Card(QWidget* parent) : QFrame(parent) { setContentsMargins(16, 14, 16, 14); }

void Card::setTint(const QColor& color) {
    if (color == tint_) return;
    tint_ = color;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor background = c.cardBackground;
    QColor border = c.outline;
    if (tint_.isValid()) {
        QColor light = tint_;
        light.setAlphaF(0.10f);
        // The opaque base goes first because the tint is only 10% opaque and would otherwise let
        // what is behind the card show through. A channel of 255 under a tint of 0 ends near 230.
        p.setBrush(background);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        background = light;
        border = tint_;
    }
    p.setBrush(background);
    p.setPen(QPen(border, tint_.isValid() ? 2 : 1));
    // The inset of 1 leaves room for the outer half of the 2-pixel pen, which would be cut off at
    // the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

QHBoxLayout* cardHeading(QWidget* card, char16_t glyph, const QString& title) {
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(card);
    followPixmap(
        icon, glyph, [](const ThemeColors& c) { return c.primary; }, 24);
    auto* text = plainText(title, card);
    QFont bold = text->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    text->setFont(bold);
    head->addWidget(icon);
    // The stretch gives the title all the spare width, which pushes what the caller adds to the
    // right. The row itself has no parent until the caller puts it in a layout.
    head->addWidget(text, 1);
    return head;
}

QLabel* plainText(const QString& text, QWidget* parent, bool muted) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (muted) followTextColor(l, [](const ThemeColors& c) { return c.mutedText; });
    return l;
}

}  // namespace cuevane
