#pragma once

#include <QLabel>
#include <QTimer>

namespace cuevane {

class Clock;
class RoomStateNotifier;

// Beside the countdown: how early or late the show is and when it will end ("En retard de 4 min 10 s ·
// Fin prévue 18:42 (prévue 18:30)"), and the overtime. Empty while the show has no planned times; redrawn
// once a second, and only when its text changes.
class ScheduleLine : public QLabel {
    Q_OBJECT
public:
    ScheduleLine(const RoomStateNotifier& room, const Clock& clock, QWidget* parent = nullptr);
    void refresh();

private:
    const RoomStateNotifier& room_;
    const Clock& clock_;
    QTimer timer_;
    int shownTone_ = -1;
};

}  // namespace cuevane
