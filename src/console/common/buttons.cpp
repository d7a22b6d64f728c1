/*
 * Makes the console's push buttons and keeps their colours in step with the theme. A plain button
 * leaves its icon to followIcon(), while a filled one registers a callback that redraws its icon
 * and rebuilds its style sheet with filledStyle().
 */
#include "console/common/buttons.h"

#include "console/theme/icons.h"
#include "console/theme/theme.h"
#include "console/theme/themed.h"

#include <QPushButton>

namespace cuevane {

QPushButton* iconButton(const QString& text, char16_t glyph, QWidget* parent, const char* objectName) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    followIcon(
        b, glyph, [](const ThemeColors& c) { return c.primary; }, 18);
    return b;
}

QString filledStyle(Fill fill, int radius) {
    // The sheet holds fixed colours, so it has to be built again when the theme changes. Focus
    // swaps padding for border without changing the size: 3 + 5 = 8 and 3 + 11 = 14, the usual
    // padding. The arg() calls must stay in order, as each one fills the lowest placeholders left.
    const QColor background = fillColor(fill);
    // Reached by Tab only (a click never keeps the keyboard): the ring says plainly where Space goes.
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
               " padding: 8px 14px; font-weight: 600; }"
               "QPushButton:hover { background: %4; }"
               "QPushButton:focus { border: 3px solid %5; padding: 5px 11px; }"
               // A button that cannot act must not look as if it could.
               "QPushButton:disabled { background: rgba(%6, %7, %8, 0.35); color: %9; }")
        .arg(background.name(), onFillColor(fill).name())
        .arg(radius)
        .arg(background.lighter(110).name(), Theme::current().onSurface.name())
        .arg(background.red())
        .arg(background.green())
        .arg(background.blue())
        .arg(Theme::current().mutedText.name());
}

QPushButton* filledButton(const QString& text, char16_t glyph, Fill fill, QWidget* parent, const char* objectName) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setMinimumHeight(38);
    followTheme(b, [b, glyph, fill] {
        b->setIcon(materialIcon(glyph, onFillColor(fill), 20));
        b->setStyleSheet(filledStyle(fill));
    });
    return b;
}

}  // namespace cuevane
