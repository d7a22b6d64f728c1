#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>

namespace cuevane {

class RoomStateNotifier;
class ShowMoves;

// The show's keys as the operator presses them. One press, one action: a held key repeats nothing, whether
// the system marks its repeats or sends them as a release and a press at the same instant. ← and → go
// through ShowMoves, the rule every way of leaving the current timer follows.
class ShowShortcuts : public QObject {
    Q_OBJECT
public:
    enum class Key { startPause, previous, next };
    enum class Outcome { acted, ignored, confirmationNeeded };

    ShowShortcuts(RoomStateNotifier& room, ShowMoves& moves, QObject* parent = nullptr);

    Outcome press(Key key, bool autoRepeat);
    void release(Key key, bool autoRepeat);

    // Milliseconds on a monotonic clock, read at each press and release: the system's by default; a test
    // plays a finger's timing with its own instead of waiting for it.
    using KeyboardClock = std::function<int64_t()>;
    void setKeyboardClock(KeyboardClock now) { keyboardNow_ = std::move(now); }

    // A press this soon after the release of the same key is the system repeating it: no finger is faster.
    static constexpr int64_t kRepeatGapMs = 30;

private:
    RoomStateNotifier& room_;
    ShowMoves& moves_;
    std::array<bool, 3> held_{};
    std::array<int64_t, 3> releasedAt_{};
    std::array<int64_t, 3> pressedAt_{};
    KeyboardClock keyboardNow_;
};

}  // namespace cuevane
