#include "ui/widgets/color_chip.h"

#include "ui/theme/icons.h"

#include <QPainter>

namespace cuevane {

ColorChip::ColorChip(const QColor& colour, const QString& label, QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
}

void ColorChip::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize ColorChip::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + (selected_ ? 44 : 28), 32};
}

void ColorChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour_;
    fill.setAlphaF(selected_ ? 1.0f : 0.18f);
    p.setPen(QPen(colour_, 1.5));
    p.setBrush(fill);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    int x = 12;
    if (selected_) {
        p.drawPixmap(8, (height() - 18) / 2, materialPixmap(MaterialIcon::check, Qt::white, 18));
        x = 28;
    }
    p.setPen(selected_ ? QColor(Qt::white) : colour_.darker(130));
    QFont f = font();
    f.setBold(selected_);
    p.setFont(f);
    p.drawText(QRect(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace cuevane
