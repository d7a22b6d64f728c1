#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

namespace cuevane {

// Colours of the console, generated from one seed colour for a light and a dark scheme.
struct ThemeColors {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor surface;
    QColor surfaceVariant;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor primaryContainer;
};

class Theme {
public:
    static constexpr QRgb kSeed = 0xFF2196F3;
    static ThemeColors colors(bool dark);
    static QPalette palette(const ThemeColors& colors);
    // The appearance the system asks for, read from its own palette.
    static bool systemPrefersDark();
    // Applies the scheme matching the system appearance; gives it.
    static const ThemeColors& apply(QApplication& app);
    static const ThemeColors& current();

    // Fixed colours that carry meaning whatever the scheme.
    static QColor green() { return QColor(0x4C, 0xAF, 0x50); }
    static QColor orange() { return QColor(0xFF, 0x98, 0x00); }
    static QColor red() { return QColor(0xF4, 0x43, 0x36); }
    static QColor grey() { return QColor(0x9E, 0x9E, 0x9E); }
};

}  // namespace cuevane
