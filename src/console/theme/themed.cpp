/*
 * Ties the colours of labels and buttons to the scheme in force. The fill functions read it once
 * per call, while the follow functions register a callback with followTheme that works out the
 * colour again at each step of a switch.
 */
#include "console/theme/themed.h"

#include "console/theme/icons.h"

#include <QAbstractButton>
#include <QLabel>

namespace cuevane {

QColor fillColor(Fill fill) {
    const ThemeColors& c = Theme::current();
    switch (fill) {
        case Fill::primary: return c.primary;
        case Fill::success: return c.success;
        case Fill::warning: return c.warning;
        case Fill::danger: return c.danger;
    }
    // Reached only with a value outside the enum. Without a default label, compilers can warn when
    // a new Fill has no case.
    return c.primary;
}

QColor onFillColor(Fill fill) {
    const ThemeColors& c = Theme::current();
    switch (fill) {
        case Fill::primary: return c.onPrimary;
        case Fill::success: return c.onSuccess;
        case Fill::warning: return c.onWarning;
        case Fill::danger: return c.onDanger;
    }
    return c.onPrimary;
}

void followTextColor(QLabel* label, ColorOf color) {
    // The raw pointer may be captured because the callback is not run once the label is gone.
    followTheme(label, [label, color = std::move(color)] {
        // Starting from the label's own palette leaves its other roles unchanged.
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color(Theme::current()));
        label->setPalette(p);
    });
}

void followPixmap(QLabel* label, char16_t glyph, ColorOf color, int size) {
    followTheme(label, [label, glyph, color = std::move(color), size] {
        label->setPixmap(materialPixmap(glyph, color(Theme::current()), size));
    });
}

void followIcon(QAbstractButton* button, char16_t glyph, ColorOf color, int size) {
    followTheme(button, [button, glyph, color = std::move(color), size] {
        button->setIcon(materialIcon(glyph, color(Theme::current()), size));
    });
}

}  // namespace cuevane
