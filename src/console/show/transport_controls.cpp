/*
 * Builds the column of countdown, state line, schedule, shortcut hint and buttons, and turns
 * clicks into calls on the room or on the moves. Previous, reset and next go through the moves,
 * while start, pause and the time adjustments act on the room directly. Clicks do not update the
 * buttons themselves: the room's change signal leads to a refresh that derives texts, colours and
 * enabled states from the room. The adjustment lock and the chase status feed that same refresh,
 * and a theme change first clears what was remembered as drawn.
 */
#include "console/show/transport_controls.h"

#include "console/common/busy_lock.h"
#include "console/common/buttons.h"
#include "console/show/live_timer_display.h"
#include "console/show/schedule_line.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "show/rules/show_moves.h"
#include "show/state/room_state_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Style of a round tool button; a radius of half the side makes the circle. Each arg call fills
// the lowest markers still open, so the calls have to keep the order of the numbers: background,
// radius, hover, disabled, focus.
QString roundStyle(const QColor& background, int radius) {
    return QStringLiteral(
               "QToolButton { background: %1; border: none; border-radius: %2px; }"
               "QToolButton:hover { background: %3; }"
               "QToolButton:disabled { background: %4; }"
               "QToolButton:focus { border: 3px solid %5; }")
        .arg(background.name())
        .arg(radius)
        .arg(background.lighter(112).name())
        .arg(Theme::current().outline.name(), Theme::current().onSurface.name());
}
}  // namespace

TransportControls::TransportControls(RoomStateNotifier& room, const Clock& clock, ShowMoves& moves, QWidget* parent)
    : QWidget(parent), room_(room), moves_(moves), adjusting_(new BusyLock(200, this)) {
    setObjectName(QStringLiteral("transportControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new LiveTimerDisplay(room, clock, this));
    // One line whose height never changes, so that nothing below moves when a switch flips.
    showState_ = new QLabel(this);
    showState_->setObjectName(QStringLiteral("showStateLine"));
    showState_->setAlignment(Qt::AlignCenter);
    showState_->setTextFormat(Qt::PlainText);
    showState_->setFixedHeight(showState_->fontMetrics().height() + 8);
    layout->addWidget(showState_);
    layout->addWidget(new ScheduleLine(room, clock, this));
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("shortcutHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setTextFormat(Qt::PlainText);
    followTextColor(hint_, [](const ThemeColors& c) { return c.mutedText; });
    hint_->setFixedHeight(hint_->fontMetrics().height() + 4);
    layout->addWidget(hint_);
    // The hint begins with the paused text, until a caller reports the shortcuts as active.
    setShortcutsActive(false);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(16);
    transport->addStretch();
    previous_ = transportButton("previousButton", MaterialIcon::skipPrevious, 28);
    startPause_ = transportButton("startPauseButton", MaterialIcon::playArrow, 42);
    reset_ = transportButton("resetButton", MaterialIcon::refresh, 28);
    next_ = transportButton("nextButton", MaterialIcon::skipNext, 28);
    // The buttons show an icon and no text, so a screen reader needs these names. The order here
    // is also the order in the row.
    const std::pair<QToolButton*, QString> names[] = {{previous_, QStringLiteral("Timer précédent")},
                                                      {startPause_, QStringLiteral("Démarrer / pause")},
                                                      {reset_, QStringLiteral("Réinitialiser")},
                                                      {next_, QStringLiteral("Timer suivant")}};
    for (const auto& [b, name] : names) {
        b->setAccessibleName(name);
        transport->addWidget(b);
    }
    transport->addStretch();
    layout->addLayout(transport);
    using Move = ShowMoves::Move;
    connect(previous_, &QToolButton::clicked, this, [this] { moves_.request(Move::previous, ShowMoves::Source::button); });
    connect(reset_, &QToolButton::clicked, this, [this] { moves_.request(Move::reset, ShowMoves::Source::button); });
    connect(next_, &QToolButton::clicked, this, [this] { moves_.request(Move::next, ShowMoves::Source::button); });
    // The choice is made from the room's state at the moment of the click, not from the icon last
    // drawn. Without a current timer the click asks for the next one instead of starting.
    connect(startPause_, &QToolButton::clicked, this, [this] {
        if (!room_.state().currentId()) room_.next();  // cues the first timer, as Space does
        else if (room_.state().transport().running()) room_.pause();
        else room_.start();
    });
    // Connected after the actions above, and Qt runs slots in the order of connection, so the move
    // or start has been requested by the time operated is emitted.
    for (QToolButton* b : {previous_, startPause_, reset_, next_})
        connect(b, &QToolButton::clicked, this, &TransportControls::operated);

    auto* adjust = new QHBoxLayout;
    adjust->setSpacing(8);
    adjust->addStretch();
    // The sign in the label and the sign of the amount have to agree: the label names the button,
    // while the amount decides between adding and subtracting.
    const struct {
        const char* label;
        int64_t ms;
    } amounts[] = {{"-1m", -60000}, {"-10s", -10000}, {"-1s", -1000}, {"+1s", 1000}, {"+10s", 10000}, {"+1m", 60000}};
    for (const auto& a : amounts) {
        // Sets the gap before the first positive amount, between taking away and adding.
        if (a.ms == 1000) adjust->addSpacing(24);
        auto* b = new QPushButton(QString::fromLatin1(a.label), this);
        b->setObjectName(QStringLiteral("adjust") + QString::fromLatin1(a.label));
        // The word carries the sign, so the label's first character is skipped: "-10s" is read as
        // "Retirer 10s".
        b->setAccessibleName((a.ms > 0 ? QStringLiteral("Ajouter ") : QStringLiteral("Retirer ")) +
                             QString::fromLatin1(a.label + 1));
        b->setMinimumWidth(60);
        // On focus the border grows from 1 to 3 pixels and the padding shrinks by 2, so the sum
        // stays 7 vertically and 11 horizontally and the row does not shift.
        followTheme(b, [b] {
            const ThemeColors& c = Theme::current();
            b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; padding: 6px 10px;"
                                            " background: transparent; color: %2; font-weight: 600; }"
                                            "QPushButton:disabled { color: %3; border-color: %3; }"
                                            "QPushButton:focus { border: 3px solid %4; padding: 4px 8px; }")
                                 .arg(c.outline.name(), c.primary.name(), c.mutedText.name(), c.onSurface.name()));
        });
        // Copied for the click handler, which runs long after this constructor's table is gone.
        const int64_t ms = a.ms;
        connect(b, &QPushButton::clicked, this, [this, ms] {
            _handleTimeAdjustment([this, ms] {
                // subtractTime is given a positive amount: the -10000 of "-10s" becomes 10000.
                if (ms > 0) room_.addTime(ms);
                else room_.subtractTime(-ms);
            });
        });
        // Emitted for a click the lock turned down as well, so the keyboard goes back to the page
        // either way.
        connect(b, &QPushButton::clicked, this, &TransportControls::operated);
        adjustments_ << b;
        adjust->addWidget(b);
    }
    adjust->addStretch();
    layout->addLayout(adjust);

    // The lock has its own connection because taking or releasing it greys or frees the
    // adjustments without any change in the room.
    connect(&room_, &RoomStateNotifier::changed, this, [this] { refresh(); });
    connect(adjusting_, &BusyLock::changed, this, [this] { refresh(); });
    followTheme(this, [this] {
        // The start button is missing here because its icon and colour depend on the running
        // state; resetting shownRunning_ below makes the refresh draw it.
        for (QToolButton* b : {previous_, reset_, next_}) {
            b->setIcon(materialIcon(b->property("glyph").value<char16_t>(), Theme::current().onPrimary, b->iconSize().width()));
            b->setStyleSheet(roundStyle(Theme::current().primary, b->width() / 2));
        }
        shownRunning_ = -1;
        // Forgetting the drawn text and flag makes the refresh style the line again in the new
        // colours. If there is nothing to say the line stays empty, and it gets its style when a
        // text arrives.
        showState_->setProperty("blackout", QVariant());
        showState_->clear();
        refresh();
    });
}

// Makes the button without icon or colours, which come with the theme. The glyph is kept as a
// property so that the icon can be drawn again in another colour. The side is the icon plus 24: 28
// gives 52 pixels, 42 gives 66.
QToolButton* TransportControls::transportButton(const char* name, char16_t glyph, int iconSize) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("glyph", QVariant::fromValue(glyph));
    b->setIconSize(QSize(iconSize, iconSize));
    const int side = iconSize + 24;
    b->setFixedSize(side, side);
    return b;
}

bool TransportControls::isAdjusting() const { return adjusting_->isBusy(); }

// A confirmation takes the place of both standard hints, whatever `active` says; the property
// still records `active` as given.
void TransportControls::setShortcutsActive(bool active, const QString& confirmation) {
    const QString text = !confirmation.isEmpty() ? "⌨ " + confirmation
                         : active ? QStringLiteral("⌨ Espace : démarrer / pause · ← / → : timer précédent / suivant")
                                  : QStringLiteral("⌨ Raccourcis en pause : Échap ou un clic dans la page les réactive");
    if (hint_->text() != text) hint_->setText(text);
    hint_->setProperty("active", active);
}

void TransportControls::setChaseStatus(const QString& text, bool lost) {
    // A repeated status ends here, so a caller may report as often as it likes without a full
    // refresh.
    if (text == chaseText_ && lost == chaseLost_) return;
    chaseText_ = text;
    chaseLost_ = lost;
    refresh();
}

// An action that comes while the lock is taken is dropped, not queued: of two clicks 120 ms apart
// the second changes nothing.
void TransportControls::_handleTimeAdjustment(const std::function<void()>& action) {
    if (!adjusting_->tryTake()) return;
    action();
}

// Brings the state line, the enabled states and the start button in line with the room. It can be
// called at any time, as setting a style sheet is costly and is done just when something drawn
// would differ.
void TransportControls::refresh() {
    const RoomState& s = room_.state();
    QStringList parts;
    if (s.blackout()) parts << QStringLiteral("■ BLACKOUT : écrans noirs");
    if (s.autoAdvance()) parts << QStringLiteral("⏭ Enchaînement automatique");
    if (!chaseText_.isEmpty()) parts << QStringLiteral("⏱ ") + chaseText_;
    const QString state = parts.join(QStringLiteral("   ·   "));
    // The label's own text and properties are the memory of what was drawn last. The lost flag is
    // tested apart from the text, because it can change the colour while the words stay the same.
    if (showState_->text() != state || showState_->property("blackout").toBool() != s.blackout() ||
        showState_->property("chaseLost").toBool() != chaseLost_) {
        showState_->setText(state);
        showState_->setProperty("blackout", s.blackout());
        showState_->setProperty("chaseLost", chaseLost_);
        const ThemeColors& c = Theme::current();
        // Blackout comes first and hides the colour of a lost timecode, whose text still stands in
        // the line.
        showState_->setStyleSheet(s.blackout()
                                      ? QStringLiteral("background: %1; color: %2; font-weight: 700; border-radius: 4px;")
                                            .arg(fillColor(Fill::danger).name(), onFillColor(Fill::danger).name())
                                  : chaseLost_ ? QStringLiteral("color: %1; font-weight: 700;").arg(c.warningText.name())
                                               : QStringLiteral("color: %1; font-weight: 600;").arg(c.primary.name()));
    }
    const bool hasCurrent = s.currentId().has_value();
    // Going back and resetting need a timer to act on.
    for (QToolButton* b : {previous_, reset_}) b->setEnabled(hasCurrent);
    // With nothing current, ▶ and ⏭ cue the first timer.
    for (QToolButton* b : {startPause_, next_}) b->setEnabled(hasCurrent || !s.timers().isEmpty());
    // The six adjustments go grey together while the lock is held, and also when there is no timer
    // to adjust.
    for (QPushButton* b : adjustments_) b->setEnabled(hasCurrent && !adjusting_->isBusy());
    const int running = s.transport().running() ? 1 : 0;
    // shownRunning_ starts at -1, which equals neither state, so the first refresh draws the icon
    // and colour.
    if (running != shownRunning_) {
        shownRunning_ = running;
        const int side = startPause_->width();
        const Fill fill = running ? Fill::warning : Fill::success;
        startPause_->setIcon(materialIcon(running ? MaterialIcon::pause : MaterialIcon::playArrow, onFillColor(fill),
                                          startPause_->iconSize().width()));
        startPause_->setStyleSheet(roundStyle(fillColor(fill), side / 2));
        startPause_->setProperty("running", bool(running));
    }
}

}  // namespace cuevane
