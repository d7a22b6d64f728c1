/*
 * Computes the light and dark colour schemes, keeps the one in force in a single variable and
 * moves the application and its widgets from one to the other. A change sets that variable first,
 * then the application palette, and then runs the callbacks registered through followTheme, which
 * can read the new colours from current(). At start apply() does this in one step; later
 * followSystem() detects a change and switchTo() animates it through blended schemes. The
 * application's own palette hides the platform's, so the order of reading and setting palettes
 * matters wherever the system appearance is read.
 */
#include "console/theme/theme.h"

#include "console/theme/focus_ring_style.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>

namespace cuevane {

namespace {
// The scheme in force, shared by everything below. It starts as the light one, so current() has
// usable colours before apply() runs.
ThemeColors active = Theme::colors(false);

// A tone of the seed's hue: lightness in percent, saturation kept high like tonal palettes.
QColor tone(int lightness, int saturation = 90) {
    const QColor seed = QColor::fromRgb(Theme::kSeed);
    // Only the hue comes from the seed: tone(95, 30) is the same blue at lightness 0.95 and
    // saturation 0.30.
    return QColor::fromHslF(seed.hslHueF(), float(saturation / 100.0), float(lightness / 100.0));
}

// Linear blend per channel, alpha included: t = 0 gives a, t = 1 gives b. White towards the seed
// at 0.20 has red 255 + (33 - 255) * 0.20, about 211.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

ThemeColors mix(const ThemeColors& a, const ThemeColors& b, double t) {
    // Starting from the target means that `dark` already has its final value in every blended
    // scheme.
    ThemeColors m = b;
    // A colour added to ThemeColors must be added here too: left out, it would jump to its target
    // at the first step instead of fading.
    QColor ThemeColors::*fields[] = {&ThemeColors::primary,          &ThemeColors::onPrimary,
                                     &ThemeColors::surface,          &ThemeColors::surfaceVariant,
                                     &ThemeColors::onSurface,        &ThemeColors::onSurfaceVariant,
                                     &ThemeColors::outline,          &ThemeColors::fieldBorder,
                                     &ThemeColors::primaryContainer, &ThemeColors::onPrimaryContainer,
                                     &ThemeColors::cardBackground,   &ThemeColors::success,
                                     &ThemeColors::onSuccess,        &ThemeColors::warning,
                                     &ThemeColors::onWarning,        &ThemeColors::danger,
                                     &ThemeColors::onDanger,         &ThemeColors::successText,
                                     &ThemeColors::warningText,      &ThemeColors::errorText,
                                     &ThemeColors::warningIcon,      &ThemeColors::mutedText};
    for (auto field : fields) m.*field = mix(a.*field, b.*field, t);
    return m;
}

class ThemeNotifier : public QObject {
public:
    using QObject::QObject;
    void notify() {
        // Drop the callbacks of widgets that are gone, then run the others.
        std::erase_if(followers_, [](const Follower& f) { return f.widget.isNull(); });
        // A callback may itself call followTheme, which grows followers_ and would invalidate the
        // iteration. It may also delete a widget that comes later in the list, hence the second
        // check of the pointer below.
        const auto copy = followers_;
        for (const Follower& f : copy)
            if (f.widget) f.apply();
    }
    // Callbacks run in the order they were added. Nothing is merged: a widget registered twice
    // gets both callbacks at each step.
    void add(QWidget* widget, std::function<void()> apply) { followers_.push_back({widget, std::move(apply)}); }
    // Created on first use and then reused, so that a new switch can stop the one still running.
    // Its value is the progress of the switch, from 0 to 1.
    QVariantAnimation* animation() {
        if (!animation_) {
            animation_ = new QVariantAnimation(this);
            animation_->setDuration(Theme::kSwitchMs);
            animation_->setStartValue(0.0);
            animation_->setEndValue(1.0);
            connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
        }
        return animation_;
    }
    // The two ends of the running switch. step() reads them at each tick, so both must be set
    // before the animation starts.
    ThemeColors from, to;

private:
    void step(double t) {
        // At the end the target is taken as it is, so no rounding from the blend stays behind.
        active = t >= 1.0 ? to : mix(from, to, t);
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            app->setPalette(Theme::palette(active));
            // Restyling every field is dear: once, at the end of the switch.
            if (t >= 1.0) app->setStyleSheet(Theme::fieldStyleSheet(active));
        }
        // Last, because the callbacks read the scheme that was just stored.
        notify();
    }
    struct Follower {
        // Becomes null by itself when the widget is destroyed, so widgets need not unregister.
        QPointer<QWidget> widget;
        std::function<void()> apply;
    };
    std::vector<Follower> followers_;
    QVariantAnimation* animation_ = nullptr;
};

// Built at the first call, with the application object of that moment as its parent. The
// application then deletes it, so this must not be called after the application is gone.
ThemeNotifier& notifier() {
    static auto* n = new ThemeNotifier(QCoreApplication::instance());
    return *n;
}
}  // namespace

// Builds a scheme from scratch without touching the one in force. Tinted colours come from the
// seed through tone(); the neutral and status colours are fixed values.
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
        c.fieldBorder = QColor(0x74, 0x77, 0x7F);
        c.primaryContainer = tone(90, 100);
        c.onPrimaryContainer = QColor(0x1A, 0x1C, 0x1E);
        c.cardBackground = Qt::white;
        c.successText = QColor(0x1E, 0x6B, 0x24);
        c.warningText = QColor(0xA1, 0x50, 0x00);
        c.errorText = QColor(0xB7, 0x1C, 0x1C);
        c.warningIcon = QColor(0x73, 0x58, 0x00);
    } else {
        c.primary = tone(78, 100);
        c.onPrimary = tone(20, 100);
        c.surface = QColor(0x1A, 0x1C, 0x1E);
        c.surfaceVariant = QColor(0x26, 0x29, 0x2E);
        c.onSurface = QColor(0xE2, 0xE2, 0xE6);
        c.onSurfaceVariant = QColor(0xC3, 0xC7, 0xCF);
        c.outline = QColor(0x43, 0x47, 0x4E);
        c.fieldBorder = QColor(0x8C, 0x91, 0x99);
        c.primaryContainer = tone(30, 100);
        c.onPrimaryContainer = QColor(0xE2, 0xE2, 0xE6);
        // Needs surfaceVariant to be set already; cards and fields share this background in the
        // dark scheme.
        c.cardBackground = c.surfaceVariant;
        c.successText = QColor(0x81, 0xC7, 0x84);
        c.warningText = QColor(0xFF, 0xB7, 0x4D);
        c.errorText = QColor(0xFF, 0x8A, 0x80);
        c.warningIcon = QColor(0xFF, 0xD5, 0x4F);
    }
    // The filled status colours carry white text in both schemes.
    c.success = QColor(0x2E, 0x7D, 0x32);
    c.warning = QColor(0xB4, 0x53, 0x09);
    c.danger = QColor(0xC6, 0x28, 0x28);
    c.onSuccess = c.onWarning = c.onDanger = Qt::white;
    // Stays after the branches, since it copies the value chosen there.
    c.mutedText = c.onSurfaceVariant;
    return c;
}

// Takes the relative luminance of both colours and divides the lighter by the darker, so the order
// of the arguments does not matter. White on black gives (1 + 0.05) / (0 + 0.05) = 21. Alpha is
// ignored: a translucent colour has to be blended with its background first.
double Theme::contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<Theme::Pair> Theme::contrastPairs(const ThemeColors& c) {
    // The current timer's row: blue at 20 % over the card.
    const QColor currentRow = mix(c.cardBackground, QColor::fromRgb(kSeed), 0.20);
    // Tinted backgrounds are blended with the card here because contrast() looks at opaque
    // colours. The list is kept by hand, so a new combination of colours needs its own row; a
    // final `true` marks those for which 3:1 is enough.
    std::vector<Pair> pairs = {
        {"text on the surface", c.onSurface, c.surface},
        {"secondary text on the surface", c.mutedText, c.surface},
        {"text on a card", c.onSurface, c.cardBackground},
        {"secondary text on a card", c.mutedText, c.cardBackground},
        {"title bar text", c.onPrimaryContainer, c.primaryContainer},
        {"filled primary button", c.onPrimary, c.primary},
        {"start button", c.onSuccess, c.success},
        {"pause button", c.onWarning, c.warning},
        {"red button", c.onDanger, c.danger},
        {"accent text on a card", c.primary, c.cardBackground},
        {"green text on a card", c.successText, c.cardBackground},
        {"orange text on a card", c.warningText, c.cardBackground},
        {"red text on a card", c.errorText, c.cardBackground},
        {"green text on the surface", c.successText, c.surface},
        {"orange text on the surface", c.warningText, c.surface},
        {"red text on the surface", c.errorText, c.surface},
        {"threshold icon on a card", c.warningIcon, c.cardBackground},
        {"current row text", c.onSurface, currentRow},
        {"current row secondary text", c.mutedText, currentRow},
        {"current row launch icon", c.successText, currentRow},
        {"current row delete icon", c.errorText, currentRow},
        {"current row threshold icon", c.warningIcon, currentRow},
        {"text on a field", c.onSurface, c.dark ? c.surfaceVariant : QColor(Qt::white)},
        {"green chip", c.successText, mix(c.cardBackground, c.success, kChipTint)},
        {"orange chip", c.warningText, mix(c.cardBackground, c.warning, kChipTint)},
        {"red chip", c.errorText, mix(c.cardBackground, c.danger, kChipTint)},
        {"chosen chip", c.onSuccess, c.success},
        {"shown message title", c.errorText, mix(c.cardBackground, c.danger, 0.10)},
        {"server running", c.successText, mix(c.cardBackground, c.successText, 0.12)},
        // Boundaries of controls: 3:1 (WCAG 1.4.11).
        {"text field boundary on a card", c.fieldBorder, c.cardBackground, true},
        {"text field boundary on the surface", c.fieldBorder, c.surface, true},
        {"text field boundary against its inside", c.fieldBorder, c.dark ? c.surfaceVariant : QColor(Qt::white), true},
    };
    return pairs;
}

// The focus border is 1px thicker and the padding 1px smaller, so the text does not move when a
// field gains focus: 1 + 3 = 2 + 2 vertically and 1 + 5 = 2 + 4 horizontally.
QString Theme::fieldStyleSheet(const ThemeColors& c) {
    return QStringLiteral(
               "QLineEdit, QPlainTextEdit, QTextEdit { border: 1px solid %1; border-radius: 4px; padding: 3px 5px; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %2; padding: 2px 4px; }"
               "QLineEdit:disabled, QPlainTextEdit:disabled { border-color: %3; }")
        .arg(c.fieldBorder.name(), c.primary.name(), c.outline.name());
}

// Maps the scheme onto Qt's roles. Tooltips use the surface pair the other way round, so they
// stand out from the window.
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
    // The calls above set a role for all groups, so the overrides for disabled widgets must come
    // after them. A factor below 100 makes darker() lighten: the brightest channel goes from 78 to
    // about 130 in the light scheme and from 207 to about 129 in the dark one.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.onSurfaceVariant.darker(c.dark ? 160 : 60));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.onSurfaceVariant);
    p.setColor(QPalette::Disabled, QPalette::Text, c.onSurfaceVariant);
    return p;
}

namespace {
// Held in a function so that the setter and the readers share one object. An empty function means
// that no probe is set.
std::function<bool()>& appearanceProbe() {
    static std::function<bool()> probe;
    return probe;
}
}  // namespace

void Theme::setSystemAppearanceProbe(std::function<bool()> probe) { appearanceProbe() = std::move(probe); }

void Theme::followSystem() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    bool wanted;
    if (appearanceProbe()) {
        // With a probe the palette is left alone, as the answer does not depend on it.
        wanted = appearanceProbe()();
    } else {
        // Our palette hides the platform's: look at the platform's own for a moment.
        QApplication::setPalette(QPalette());
        wanted = systemPrefersDark();
        // Put back even when no switch follows, or the application would keep the platform's
        // colours.
        QApplication::setPalette(palette(current()));
    }
    if (wanted != current().dark) switchTo(wanted);  // over 200 ms, every panel following
}

bool Theme::systemPrefersDark() {
    if (appearanceProbe()) return appearanceProbe()();
    // The style's own palette before ours: what the platform theme asks for.
    const QPalette system = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    const QPalette platform = QGuiApplication::palette();
    // The decision rests on the application palette, so it is right only while that is still the
    // platform's. Lightness runs from 0 to 255: a window of (26, 28, 30) has 28 and counts as
    // dark.
    return platform.color(QPalette::Window).lightness() < 128 && system.color(QPalette::Window).isValid();
}

const ThemeColors& Theme::apply(QApplication& app) {
    // The application takes ownership of the style.
    app.setStyle(new FocusRingStyle);
    // Must come before setPalette, or the test would see our own window colour instead of the
    // platform's.
    active = colors(systemPrefersDark());
    app.setPalette(palette(active));
    app.setStyleSheet(fieldStyleSheet(active));
    notifier().notify();
    return active;
}

void Theme::switchTo(bool dark) {
    ThemeNotifier& n = notifier();
    QVariantAnimation* animation = n.animation();
    // start() does nothing on a running animation, so a switch in progress has to be stopped
    // first.
    animation->stop();
    // May be a half-blended scheme: a switch reversed midway goes back from the colours on screen,
    // without a jump.
    n.from = active;
    n.to = colors(dark);
    // Set ahead of the first step so that followSystem() compares with the target and a repeated
    // event does not restart the switch.
    active.dark = dark;
    animation->start();
}

// The reference stays valid but its content changes at each step of a switch; copy it to keep one
// state.
const ThemeColors& Theme::current() { return active; }

void followTheme(QWidget* widget, std::function<void()> apply) {
    // Runs before the move below, which would leave `apply` empty.
    apply();
    notifier().add(widget, std::move(apply));
}

}  // namespace cuevane
