#pragma once

#include "show/display/show_display.h"

#include <QLabel>
#include <QTimer>

namespace cuevane {

class Clock;
class RoomStateNotifier;

// The operator's big countdown: refreshed ten times a second from the transport and the clock; the text
// and its colour are written only when they change.
class LiveTimerDisplay : public QLabel {
    Q_OBJECT
public:
    LiveTimerDisplay(const RoomStateNotifier& room, const Clock& clock, QWidget* parent = nullptr);

    int64_t _calculateRemainingMs() const;
    // Past zero (overtime counted) the countdown shows how far over it is: "+00:12".
    static QString _formatTime(int64_t ms) { return ms < 0 ? "+" + formatCountdown(-ms) : formatCountdown(ms); }
    QColor _getTimeColor(int64_t ms) const;

    void refresh();
    // Inside a bar whose style sheet colours every label, the countdown's colour must be a style sheet too.
    void colourByStyleSheet() {
        byStyleSheet_ = true;
        shownColor_ = QColor();
        refresh();
    }

private:
    const RoomStateNotifier& room_;
    const Clock& clock_;
    QTimer refreshTimer_;
    QColor shownColor_;
    bool byStyleSheet_ = false;
};

}  // namespace cuevane
