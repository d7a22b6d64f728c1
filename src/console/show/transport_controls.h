#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class QPushButton;

namespace cuevane {

class BusyLock;
class Clock;
class LiveTimerDisplay;
class RoomStateNotifier;
class ShowMoves;

// The live countdown, the four transport buttons and the six time adjustments.
class TransportControls : public QWidget {
    Q_OBJECT
public:
    // ⏮ ↺ ⏭ leave or restart the current timer through `moves`, like the keys and the rows' ▶.
    TransportControls(RoomStateNotifier& room, const Clock& clock, ShowMoves& moves, QWidget* parent = nullptr);

    // Lets at most one adjustment through every 200 ms.
    void _handleTimeAdjustment(const std::function<void()>& action);
    bool isAdjusting() const;
    // Whether the show's keys act now, or what a key waits for (a second press): the hint under the
    // countdown says so.
    void setShortcutsActive(bool active, const QString& confirmation = {});
    // What the timecode chase says (active and its last reading, or "Timecode perdu"); empty while off.
    void setChaseStatus(const QString& text, bool lost);

signals:
    // A transport button or an adjustment was used: the page takes the keyboard back.
    void operated();

private:
    void refresh();
    QToolButton* transportButton(const char* name, char16_t glyph, int iconSize);

    RoomStateNotifier& room_;
    ShowMoves& moves_;
    BusyLock* adjusting_;
    QToolButton* previous_;
    QToolButton* startPause_;
    QToolButton* reset_;
    QToolButton* next_;
    QList<QPushButton*> adjustments_;
    QLabel* hint_;
    QString chaseText_;
    bool chaseLost_ = false;
    QLabel* showState_;  // blackout and auto-advance, beside the countdown the operator watches
    int shownRunning_ = -1;
};

}  // namespace cuevane
