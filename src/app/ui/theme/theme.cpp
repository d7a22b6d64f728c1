#include "ui/theme/theme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace cuevane {

namespace {
ThemeColors active = Theme::colors(false);

// A tone of the seed's hue: lightness in percent, saturation kept high like tonal palettes.
QColor tone(int lightness, int saturation = 90) {
    const QColor seed = QColor::fromRgb(Theme::kSeed);
    return QColor::fromHslF(seed.hslHueF(), saturation / 100.0, lightness / 100.0);
}
}  // namespace

ThemeColors Theme::colors(bool dark) {
    ThemeColors c;
    c.dark = dark;
    if (!dark) {
        c.primary = tone(40);
        c.onPrimary = Qt::white;
        c.surface = QColor(0xFD, 0xFC, 0xFF);
        c.surfaceVariant = tone(95, 30);
        c.onSurface = QColor(0x1A, 0x1C, 0x1E);
        c.onSurfaceVariant = QColor(0x43, 0x47, 0x4E);
        c.outline = QColor(0xC3, 0xC7, 0xCF);
        c.primaryContainer = tone(90, 100);
    } else {
        c.primary = tone(78, 100);
        c.onPrimary = tone(20, 100);
        c.surface = QColor(0x1A, 0x1C, 0x1E);
        c.surfaceVariant = QColor(0x26, 0x29, 0x2E);
        c.onSurface = QColor(0xE2, 0xE2, 0xE6);
        c.onSurfaceVariant = QColor(0xC3, 0xC7, 0xCF);
        c.outline = QColor(0x43, 0x47, 0x4E);
        c.primaryContainer = tone(30, 100);
    }
    return c;
}

QPalette Theme::palette(const ThemeColors& c) {
    QPalette p;
    p.setColor(QPalette::Window, c.surface);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.dark ? c.surfaceVariant : QColor(Qt::white));
    p.setColor(QPalette::AlternateBase, c.surfaceVariant);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surfaceVariant);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::ToolTipBase, c.onSurface);
    p.setColor(QPalette::ToolTipText, c.surface);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::Mid, c.outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.onSurfaceVariant.darker(c.dark ? 160 : 60));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.onSurfaceVariant);
    p.setColor(QPalette::Disabled, QPalette::Text, c.onSurfaceVariant);
    return p;
}

bool Theme::systemPrefersDark() {
    // The style's own palette before ours: what the platform theme asks for.
    const QPalette system = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    const QPalette platform = QGuiApplication::palette();
    return platform.color(QPalette::Window).lightness() < 128 && system.color(QPalette::Window).isValid();
}

const ThemeColors& Theme::apply(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    active = colors(systemPrefersDark());
    app.setPalette(palette(active));
    return active;
}

const ThemeColors& Theme::current() { return active; }

}  // namespace cuevane
