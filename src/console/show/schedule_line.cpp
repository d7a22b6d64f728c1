/*
 * Turns the room state and the clock into one line of text and a tone colour. A refresh computes
 * the schedule anew, joins the parts that apply, then sets how the timer runs next: each second
 * while there is text, one longer wait before overtime, or not at all. Changes of the room state
 * and of the theme come in through the same refresh, so they also wake a stopped timer.
 */
#include "console/show/schedule_line.h"

#include "console/theme/theme.h"
#include "console/theme/themed.h"
#include "platform/clock.h"
#include "show/display/schedule.h"
#include "show/state/room_state_provider.h"

#include <algorithm>

namespace cuevane {

ScheduleLine::ScheduleLine(const RoomStateNotifier& room, const Clock& clock, QWidget* parent)
    : QLabel(parent), room_(room), clock_(clock), timer_(this) {
    setObjectName(QStringLiteral("scheduleLine"));
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    // Measured with the bold font set just above, so an empty line takes the same height as a full
    // one.
    setFixedHeight(fontMetrics().height() + 4);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ScheduleLine::refresh);
    connect(&room_, &RoomStateNotifier::changed, this, &ScheduleLine::refresh);
    followTheme(this, [this] {
        // -1 matches no tone, so the refresh builds the palette again with the new theme's colours
        // even when the tone stays the same.
        shownTone_ = -1;
        refresh();
    });
}

void ScheduleLine::refresh() {
    const RoomState& state = room_.state();
    const int64_t now = clock_.nowMs();
    const Schedule s = computeSchedule(state, now);
    QStringList parts;
    if (state.startsAt() && !state.transport().running())
        parts << "Démarre seul à " + localClockText(*state.startsAt()) + " (début fixe)";
    if (s.overtimeMs > 0) parts << "Dépassement " + overtimeText(s.overtimeMs);
    if (s.inUse && s.offsetMs) parts << offsetText(*s.offsetMs);
    if (s.inUse && s.projectedEnd) {
        QString end = "Fin prévue " + localClockText(*s.projectedEnd);
        // Compared as the text shown, not in milliseconds, so a gap too small to read adds no
        // bracket.
        if (s.plannedEnd && localClockText(*s.plannedEnd) != localClockText(*s.projectedEnd))
            end += " (prévue " + localClockText(*s.plannedEnd) + ")";
        parts << end;
    }
    // Ticking only while there is something that moves with the clock; a countdown that will run into
    // overtime wakes the line once, when it crosses zero.
    if (!parts.isEmpty()) {
        // Starting a running timer would begin its second again, so a timer already at 1000 ms is
        // left alone. The interval test catches the return from the long wait below.
        if (!timer_.isActive() || timer_.interval() != 1000) timer_.start(1000);
    } else if (state.countOvertime() && state.transport().running() && state.currentTimer()) {
        const int64_t untilZero = state.remainingAt(now);
        // With 5000 ms left the wake comes after 5001 ms, just past zero. The bounds keep the wait
        // at 1 ms or more and at one hour or less, which also fits an int; with two hours left the
        // line wakes after one and waits again.
        timer_.start(int(std::clamp<int64_t>(untilZero + 1, 1, int64_t{1000} * 3600)));
    } else {
        timer_.stop();
    }
    const QString text = parts.join(QStringLiteral("   ·   "));
    if (text != this->text()) setText(text);
    // Overtime, or an offset of 30 s or more, gives 2; -30 s or less gives 1; between them 0. So
    // 45000 is red, -45000 green and 20000 plain, and overtime wins over an early offset.
    const int tone = s.overtimeMs > 0 || (s.offsetMs && *s.offsetMs >= 30000) ? 2 : s.offsetMs && *s.offsetMs <= -30000 ? 1 : 0;
    if (tone != shownTone_) {
        shownTone_ = tone;
        QPalette p = palette();
        p.setColor(QPalette::WindowText, tone == 2 ? Theme::red() : tone == 1 ? Theme::green() : Theme::current().onSurface);
        setPalette(p);
    }
}

}  // namespace cuevane
