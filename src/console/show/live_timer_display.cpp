/*
 * Shows the remaining time as large coloured text. Room changes are not listened to: time runs
 * down without any event, so a repeating timer polls refresh() instead. Each pass works out the
 * remaining time, derives colour and text from it, and touches the label only where one of them
 * differs.
 */
#include "console/show/live_timer_display.h"

#include "console/theme/theme.h"
#include "platform/clock.h"
#include "show/state/room_state_provider.h"

namespace cuevane {

LiveTimerDisplay::LiveTimerDisplay(const RoomStateNotifier& room, const Clock& clock, QWidget* parent)
    : QLabel(parent), room_(room), clock_(clock), refreshTimer_(this) {
    setObjectName(QStringLiteral("liveTimerDisplay"));
    setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(72);
    f.setWeight(QFont::Bold);
    setFont(f);
    // The transport buttons carry no tooltip; the keys are named here.
    setToolTip(QStringLiteral("Espace : démarrer / pause — ← / → : timer précédent / suivant"));
    followTheme(this, [this] { refresh(); });
    refreshTimer_.setInterval(100);
    connect(&refreshTimer_, &QTimer::timeout, this, &LiveTimerDisplay::refresh);
    refreshTimer_.start();
}

int64_t LiveTimerDisplay::_calculateRemainingMs() const { return room_.state().remainingAt(clock_.nowMs()); }

QColor LiveTimerDisplay::_getTimeColor(int64_t ms) const {
    switch (timeColorFor(room_.state().currentTimer(), ms)) {
        case TimeColor::green: return Theme::green();
        case TimeColor::orange: return Theme::orange();
        case TimeColor::red: break;
    }
    // Red is returned after the switch, so that a value outside the listed cases still gets a
    // colour.
    return Theme::red();
}

void LiveTimerDisplay::refresh() {
    const int64_t remaining = _calculateRemainingMs();
    const QColor colour = _getTimeColor(remaining);
    const QString text = _formatTime(remaining);
    // shownColor_ starts invalid, so the first refresh writes the colour; colourByStyleSheet()
    // invalidates it again to have it rewritten the other way.
    if (colour != shownColor_) {
        shownColor_ = colour;
        if (byStyleSheet_) {
            setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colour.name()));
        } else {
            QPalette p = palette();
            p.setColor(QPalette::WindowText, colour);
            setPalette(p);
        }
    }
    if (text != this->text()) setText(text);
}

}  // namespace cuevane
