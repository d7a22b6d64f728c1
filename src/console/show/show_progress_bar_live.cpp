/*
 * Shows the used share of the rundown's time as labels around a painted bar. A refresh runs ten
 * times a second and on changes of the room state or theme. It renews the cached projected end
 * when that is stale, passes it to the progress computation, then hands the results to the labels
 * and the track, which ignore values they already have. With a total of zero the card hides and
 * the rest of the refresh is skipped.
 */
#include "console/show/show_progress_bar_live.h"

#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "platform/clock.h"
#include "show/display/schedule.h"
#include "show/display/show_display.h"
#include "show/state/room_state_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace cuevane {

// A rounded 24-pixel bar on a light grey track.
class ProgressTrack : public QWidget {
public:
    explicit ProgressTrack(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("showProgressTrack"));
        setFixedHeight(24);
    }
    // Asks for a repaint only when the share or the colour differs, since the card calls this at
    // each refresh that has a total.
    void set(double progress, const QColor& colour) {
        if (progress == progress_ && colour == colour_) return;
        progress_ = progress;
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::current().dark ? QColor(0x3A, 0x3D, 0x42) : QColor(0xE0, 0xE0, 0xE0));  // the track
        p.drawRoundedRect(rect(), 12, 12);
        // At zero the track alone is drawn; the initial -1 also ends here, before a first value
        // has been set.
        if (progress_ <= 0) return;
        p.setBrush(colour_);
        // The fill is a share of the current width: 0.25 on a 400-pixel track paints 100 pixels.
        // It is worked out at paint time, so a resize needs no new value.
        p.drawRoundedRect(QRectF(0, 0, width() * progress_, height()), 12, 12);
    }

private:
    double progress_ = -1;
    QColor colour_;
};

namespace {
// Spares the label a new text when nothing changed, as most fields read the same from one tenth of
// a second to the next.
void setIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}
// Makes a label at nine tenths of its default point size, so 10 pt becomes 9 pt, in the theme's
// muted colour. Bold marks the figure that matters more in its row.
QLabel* small(QWidget* parent, bool bold = false) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    f.setBold(bold);
    l->setFont(f);
    followTextColor(l, [](const ThemeColors& c) { return c.mutedText; });
    return l;
}
}  // namespace

ShowProgressBarLive::ShowProgressBarLive(const RoomStateNotifier& room, const Clock& clock, QWidget* parent)
    : Card(parent), room_(room), clock_(clock), refreshTimer_(this) {
    setObjectName(QStringLiteral("showProgressBarLive"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Progression du show"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    times_ = new QLabel(this);
    times_->setObjectName(QStringLiteral("showProgressTimes"));
    times_->setFont(bold);
    followTextColor(times_, [](const ThemeColors& c) { return c.primary; });
    head->addWidget(title);
    head->addStretch();
    head->addWidget(times_);
    layout->addLayout(head);
    track_ = new ProgressTrack(this);
    layout->addWidget(track_);
    auto* numbers = new QHBoxLayout;
    percent_ = small(this);
    percent_->setObjectName(QStringLiteral("showProgressPercent"));
    left_ = small(this, true);
    left_->setObjectName(QStringLiteral("showProgressLeft"));
    numbers->addWidget(percent_);
    numbers->addStretch();
    numbers->addWidget(left_);
    layout->addLayout(numbers);
    auto* counts = new QHBoxLayout;
    countIcon_ = new QLabel(this);
    followPixmap(
        countIcon_, MaterialIcon::list, [](const ThemeColors& c) { return c.mutedText; }, 16);
    count_ = small(this);
    count_->setObjectName(QStringLiteral("showProgressCount"));
    positionIcon_ = new QLabel(this);
    followPixmap(
        positionIcon_, MaterialIcon::playArrow, [](const ThemeColors& c) { return c.mutedText; }, 16);
    position_ = small(this, true);
    position_->setObjectName(QStringLiteral("showProgressPosition"));
    counts->addWidget(countIcon_);
    counts->addWidget(count_);
    counts->addSpacing(16);
    counts->addWidget(positionIcon_);
    counts->addWidget(position_);
    counts->addStretch();
    layout->addLayout(counts);

    connect(&room_, &RoomStateNotifier::changed, this, &ShowProgressBarLive::refresh);
    // The timer goes on while the card is hidden, so a refresh can show it again.
    refreshTimer_.setInterval(100);
    connect(&refreshTimer_, &QTimer::timeout, this, &ShowProgressBarLive::refresh);
    refreshTimer_.start();
    followTheme(this, [this] { refresh(); });
}

QString ShowProgressBarLive::_formatDuration(int64_t ms) { return formatShowDuration(ms); }

void ShowProgressBarLive::refresh() {
    const RoomState& s = room_.state();
    const int64_t now = clock_.nowMs();
    // The projected end is made again for another state object, after a second, or when the clock
    // has stepped back; without the last test a backward step would keep the old value until the
    // clock caught up. scheduledFor_ starts null, which makes the first call compute. Because it
    // shares ownership of the state, a new state cannot reuse the old address and pass for the
    // same one.
    if (room_.statePtr() != scheduledFor_ || now - scheduledAt_ >= 1000 || now < scheduledAt_) {
        const Schedule schedule = computeSchedule(s, now);
        // A schedule not in use gives no end, which also clears one left from an earlier state.
        projectedEnd_ = schedule.inUse ? schedule.projectedEnd : std::nullopt;
        scheduledFor_ = room_.statePtr();
        scheduledAt_ = now;
    }
    const ShowProgress p = computeShowProgress(s, now, projectedEnd_);
    // Visibility is settled before the early return, so a rundown that gets a duration brings the
    // card back. While hidden, the labels keep their last texts.
    setVisible(p.totalMs > 0);
    if (p.totalMs <= 0) return;
    setIfChanged(times_, _formatDuration(p.elapsedMs) + " / " + _formatDuration(p.totalMs));
    QColor colour;
    switch (progressColorFor(p.progress)) {
        case ProgressColor::green: colour = fillColor(Fill::success); break;
        case ProgressColor::orange: colour = fillColor(Fill::warning); break;
        case ProgressColor::red: colour = fillColor(Fill::danger); break;
    }
    track_->set(p.progress, colour);
    // A share of 0.4567 reads "45.7% complété"; the number is written with a point whatever the
    // locale.
    setIfChanged(percent_, QString::number(p.progress * 100.0, 'f', 1) + "% complété");
    setIfChanged(left_, "Reste: " + _formatDuration(p.leftMs));
    // French keeps the singular for 0 and 1: "0 timer", "1 timer", "2 timers".
    setIfChanged(count_, QString::number(p.count) + " timer" + (p.count >= 2 ? "s" : "") + " au total");
    const bool hasCurrent = s.currentId().has_value();
    positionIcon_->setVisible(hasCurrent);
    position_->setVisible(hasCurrent);
    // The position counts from zero, so 0 in a rundown of five reads "Timer 1 / 5". Without a
    // current timer the label is hidden and its old text does not matter.
    if (hasCurrent) setIfChanged(position_, QStringLiteral("Timer %1 / %2").arg(p.currentPosition + 1).arg(p.count));
}

}  // namespace cuevane
