#pragma once

#include "core/models/room_state.h"

#include <QObject>
#include <QTimer>

namespace cuevane {

class Clock;
class Preferences;
class RoomStateNotifier;
class SoundPlayer;

// "Alerte sonore", off by default and kept in this computer's preferences: a sound when the running timer
// reaches its red threshold, another when it reaches zero. No polling: one timer is set for the next
// crossing whenever the state changes, and none while nothing runs.
class SoundAlerts : public QObject {
    Q_OBJECT
public:
    SoundAlerts(RoomStateNotifier& room, const Clock& clock, SoundPlayer* player, Preferences* preferences,
                QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // While on: why the operator will not hear it (no audio output), to say beside the switch; else "".
    QString problem() const;

signals:
    void enabledChanged(bool on);

private:
    void plan();
    void fire();

    RoomStateNotifier& room_;
    const Clock& clock_;
    SoundPlayer* player_;
    Preferences* preferences_;
    bool enabled_ = false;
    QTimer next_;
    QString timerId_;  // the timer whose crossings were last planned
    bool redDone_ = false;
    bool zeroDone_ = false;
};

}  // namespace cuevane
