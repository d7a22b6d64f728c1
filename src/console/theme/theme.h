#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <functional>
#include <vector>

class QApplication;
class QWidget;

namespace cuevane {

// Colours of the console, generated from one seed colour for a light and a dark scheme. Every pair of a
// text or icon colour and the background it is drawn on reaches 4.5:1 (3:1 for large text); see
// Theme::contrastPairs.
struct ThemeColors {
    bool dark = false;
    QColor primary, onPrimary;
    QColor surface, surfaceVariant, onSurface, onSurfaceVariant;
    QColor outline;
    // The boundary of text fields: 3:1 at least against a card and the surface (WCAG non-text contrast).
    QColor fieldBorder;
    QColor primaryContainer, onPrimaryContainer;
    QColor cardBackground;
    // Filled buttons and their text and icons.
    QColor success, onSuccess, warning, onWarning, danger, onDanger;
    // Meaningful colours of text and icons on a card or the surface.
    QColor successText, warningText, errorText, warningIcon;
    // Secondary text (hints, subtitles, descriptions).
    QColor mutedText;
};

class Theme {
public:
    static constexpr QRgb kSeed = 0xFF2196F3;
    static constexpr int kSwitchMs = 200;
    // How much of its colour a chip that is not chosen shows over the card.
    static constexpr double kChipTint = 0.14;
    static ThemeColors colors(bool dark);
    static QPalette palette(const ThemeColors& colors);
    // Text fields drawn with a boundary of fieldBorder (Fusion draws theirs from the window colour, nearly
    // invisible on a dark card); set on the application, with the palette.
    static QString fieldStyleSheet(const ThemeColors& colors);
    // The appearance the system asks for, read from its own palette (or from the probe tests set).
    static bool systemPrefersDark();
    static void setSystemAppearanceProbe(std::function<bool()> probe);
    // The system's appearance changed (a theme change event): moves to its scheme if it is not the current one.
    static void followSystem();
    // Applies the scheme matching the system appearance at once (at start); gives it.
    static const ThemeColors& apply(QApplication& app);
    // Moves to the other scheme over 200 ms; every followTheme callback runs at each step.
    static void switchTo(bool dark);
    static const ThemeColors& current();

    // WCAG contrast ratio of two colours (1 to 21).
    static double contrast(const QColor& a, const QColor& b);
    struct Pair {
        QString what;
        QColor foreground, background;
        bool large = false;  // text of 18 pt, or 14 pt bold: 3:1 is enough
    };
    // Every text or icon colour of the console with the background it is drawn on.
    static std::vector<Pair> contrastPairs(const ThemeColors& colors);

    // Colours that carry meaning, in the current scheme: text and icons on cards, and fills.
    static QColor green() { return current().successText; }
    static QColor orange() { return current().warningText; }
    static QColor red() { return current().errorText; }
    static QColor grey() { return current().mutedText; }
};

// Runs `apply` now and again whenever the scheme changes (each step of a switch), for as long as `widget`
// lives: colours that a widget sets up (style sheets, icons, palettes) follow the scheme.
void followTheme(QWidget* widget, std::function<void()> apply);

}  // namespace cuevane
