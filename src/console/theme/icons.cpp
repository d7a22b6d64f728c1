/*
 * Draws icons as glyphs of a bundled font, and a spinner as an arc, into transparent pixmaps. The
 * font is loaded on first use and its family name kept for later calls. Sizes are in logical
 * pixels; the blank square adds the screen's ratio.
 */
#include "console/theme/icons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

// Stays outside the namespace because the macro declares the resource function in the scope around
// it, and inside cuevane the linker would look for the wrong name.
static void initFontResources() { Q_INIT_RESOURCE(fonts); }

namespace cuevane {

namespace {
QString familyName() {
    // Runs once, at the first icon, and needs the application object to exist. If loading fails
    // the id is -1, and the name falls back to a font the system may have.
    static const QString family = [] {
        initFontResources();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}
}  // namespace

QFont materialIconFont(int pixelSize) {
    QFont f(familyName());
    f.setPixelSize(pixelSize);
    return f;
}

namespace {
// A transparent square at the screen's pixel ratio.
QPixmap blankSquare(int size) {
    // At a ratio of 2 a size of 16 gives 32 by 32 real pixels, still drawn on in coordinates from
    // 0 to 16.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}
}  // namespace

QPixmap materialPixmap(char16_t glyph, const QColor& color, int size) {
    QPixmap pixmap = blankSquare(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.setFont(materialIconFont(size));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(glyph)));
    return pixmap;
}

QIcon materialIcon(char16_t glyph, const QColor& color, int size) {
    QIcon icon(materialPixmap(glyph, color, size));
    QColor disabled = color;
    disabled.setAlphaF(0.38f);
    // Without its own disabled pixmap the icon would get a greyed one generated by Qt; this one
    // keeps the colour at 38 % opacity.
    icon.addPixmap(materialPixmap(glyph, disabled, size), QIcon::Disabled);
    return icon;
}

QPixmap spinnerPixmap(const QColor& color, int size, int angle) {
    QPixmap pixmap = blankSquare(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus turns the spinner
    // clockwise as the angle grows: 30 starts at -480. The arc covers 270 degrees and leaves a
    // quarter open.
    painter.drawArc(QRectF(2, 2, size - 4, size - 4), -angle * 16, 270 * 16);
    return pixmap;
}

}  // namespace cuevane
