/*
 * Encodes the text anew at each paint and draws the code scaled to a fixed square, less a white
 * margin.
 */
#include "console/common/qr_view.h"

#include <QPainter>
#include <qrcodegen/qrcodegen.hpp>

namespace cuevane {

namespace {
void paintCode(QPainter& p, const QString& text, const QRect& area, int margin) {
    p.fillRect(area, Qt::white);
    const auto code = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::LOW);
    const int modules = code.getSize();
    const QRectF inner = QRectF(area).adjusted(margin, margin, -margin, -margin);
    // With the default size 200 and margin 10, inner is 180 wide, so a 21-module code gets cells
    // of about 8.57 pixels. That is why the squares are floating-point rectangles: whole pixels
    // would not fill the area.
    const qreal cell = inner.width() / modules;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code.getModule(x, y)) p.drawRect(QRectF(inner.left() + x * cell, inner.top() + y * cell, cell, cell));
}
}  // namespace

QrView::QrView(const QString& text, int size, int margin, QWidget* parent) : QWidget(parent), text_(text), margin_(margin) {
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(size, size);
}

void QrView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCode(p, text_, rect(), margin_);
}

}  // namespace cuevane
