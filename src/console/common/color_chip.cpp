/*
 * Draws a pill-shaped choice button in one of the scheme's colours. The selected flag drives both
 * the size and the painting: a chosen chip is filled, bold and wider, to make room for its check
 * mark. The two static colour functions take the scheme as a parameter and use no chip state, so
 * they can be called without a chip.
 */
#include "console/common/color_chip.h"

#include "console/theme/icons.h"

#include <QPainter>

namespace cuevane {

ColorChip::ColorChip(Fill fill, const QString& label, QWidget* parent) : QAbstractButton(parent), fill_(fill) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
}

void ColorChip::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // The size hint depends on the selection, so the layout has to be told, or the chip would keep
    // its old width.
    updateGeometry();
    update();
}

// The 16 extra pixels match the shift of the text from 12 to 28 in paintEvent(). For a text 60
// wide the chip is 88 or 104 wide, and both leave the text 66.
QSize ColorChip::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + (selected_ ? 44 : 28), 32}; }

QColor ColorChip::textColor(Fill fill, const ThemeColors& c) {
    switch (fill) {
        case Fill::success: return c.successText;
        case Fill::warning: return c.warningText;
        case Fill::danger: return c.errorText;
        // Primary leaves the switch for the return below, which also gives every path a value.
        case Fill::primary: break;
    }
    return c.primary;
}

QColor ColorChip::lightBackground(Fill fill, const ThemeColors& c) {
    const QColor strong = fill == Fill::success   ? c.success
                          : fill == Fill::warning ? c.warning
                          : fill == Fill::danger  ? c.danger
                                                  : c.primary;
    // Mixes the two colours into an opaque one instead of using transparency, so the result does
    // not depend on what lies behind the chip. If the share were 0.25, a base channel of 1.0 and a
    // strong one of 0.2 would give 0.75 + 0.05 = 0.8.
    const qreal a = Theme::kChipTint;
    const QColor& base = c.cardBackground;
    return QColor::fromRgbF(float(base.redF() * (1 - a) + strong.redF() * a),
                            float(base.greenF() * (1 - a) + strong.greenF() * a),
                            float(base.blueF() * (1 - a) + strong.blueF() * a));
}

void ColorChip::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor strong = fillColor(fill_);
    p.setPen(QPen(selected_ ? strong : textColor(fill_, c), 1.5));
    p.setBrush(selected_ ? strong : lightBackground(fill_, c));
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    int x = 12;
    const QColor ink = selected_ ? onFillColor(fill_) : textColor(fill_, c);
    if (selected_) {
        // The mark covers 8 to 26 across, which leaves 2 pixels before the text at 28.
        p.drawPixmap(8, (height() - 18) / 2, materialPixmap(MaterialIcon::check, ink, 18));
        x = 28;
    }
    p.setPen(ink);
    QFont f = font();
    f.setBold(selected_);
    p.setFont(f);
    p.drawText(QRect(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // Drawn last so that it lies over the chip, with no brush, as a fill would hide the text. The
    // inset of 1.25 is half the pen's width and keeps the whole ring inside the widget.
    if (hasFocus()) {
        p.setPen(QPen(c.onSurface, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), height() / 2.0 - 1, height() / 2.0 - 1);
    }
}

}  // namespace cuevane
