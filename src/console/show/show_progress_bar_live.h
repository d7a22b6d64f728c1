#pragma once

#include "console/common/card.h"

#include <QTimer>
#include <memory>
#include <optional>

class QLabel;

namespace cuevane {

class Clock;
class RoomState;
class RoomStateNotifier;
class ProgressTrack;

// How far the whole show has gone: used time against the total, a coloured bar, the share done, the time
// left, the count of timers and the current position. Hidden while the rundown adds up to nothing.
class ShowProgressBarLive : public Card {
    Q_OBJECT
public:
    ShowProgressBarLive(const RoomStateNotifier& room, const Clock& clock, QWidget* parent = nullptr);
    static QString _formatDuration(int64_t ms);
    void refresh();

private:
    const RoomStateNotifier& room_;
    const Clock& clock_;
    QTimer refreshTimer_;
    // The schedule's projected end, made again once a second or for a new state (not at every refresh).
    std::shared_ptr<const RoomState> scheduledFor_;
    int64_t scheduledAt_ = 0;
    std::optional<int64_t> projectedEnd_;
    QLabel* times_;
    ProgressTrack* track_;
    QLabel* percent_;
    QLabel* left_;
    QLabel* countIcon_;
    QLabel* count_;
    QLabel* positionIcon_;
    QLabel* position_;
};

}  // namespace cuevane
