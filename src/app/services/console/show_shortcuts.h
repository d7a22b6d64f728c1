#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>

namespace cuevane {

class Clock;
class RoomStateNotifier;

// The show's keys as the operator presses them. One press, one action: a held key repeats nothing, whether
// the system marks its repeats or sends them as a release and a press at the same instant. A step away
// from a running timer (← or →) throws its elapsed time away, so it asks for a second press of the same
// key within a second; the buttons keep acting at once.
class ShowShortcuts : public QObject {
    Q_OBJECT
public:
    enum class Key { startPause, previous, next };
    enum class Outcome { acted, ignored, confirmationNeeded };

    ShowShortcuts(RoomStateNotifier& room, const Clock& clock, QObject* parent = nullptr);

    Outcome press(Key key, bool autoRepeat);
    void release(Key key, bool autoRepeat);

    // What the operator must do to confirm a step, or "" when none is asked for.
    const QString& confirmation() const { return confirmation_; }

    static constexpr int64_t kConfirmWindowMs = 1000;
    // A press this soon after the release of the same key is the system repeating it: no finger is faster.
    static constexpr int64_t kRepeatGapMs = 30;

signals:
    void confirmationChanged(const QString& text);

private:
    void setConfirmation(const QString& text);
    void act(Key key);

    RoomStateNotifier& room_;
    const Clock& clock_;
    std::array<bool, 3> held_{};
    std::array<int64_t, 3> releasedAt_{};
    std::array<int64_t, 3> pressedAt_{};
    int armed_ = -1;  // the step key waiting for its second press
    int64_t armedAt_ = 0;
    QString confirmation_;
    QTimer expiry_;
    QElapsedTimer keyboardTime_;
};

}  // namespace cuevane
