#pragma once

#include "console/common/card.h"

#include <optional>
#include <utility>

class QLabel;
class QLineEdit;

namespace cuevane {

class Clock;
class RoomStateNotifier;
class SoundAlerts;
class ToggleSwitch;

// The two show-wide switches, automatic advance and blackout; they always show the state.
class AdvancedControls : public Card {
    Q_OBJECT
public:
    AdvancedControls(RoomStateNotifier& room, const Clock& clock, QWidget* parent = nullptr);
    ToggleSwitch* autoAdvanceSwitch() const { return autoAdvance_; }
    ToggleSwitch* blackoutSwitch() const { return blackout_; }
    // Adds the "Alerte sonore" switch, for the alerts of this computer.
    void addSoundAlerts(SoundAlerts& alerts);

private:
    void refresh(bool themeChanged);
    std::optional<std::pair<bool, bool>> shown_;  // auto-advance and blackout as drawn
    std::optional<bool> shownOvertime_;
    ToggleSwitch* overtime_;
    QLabel* overtimeIcon_;
    QLineEdit* plannedStart_;
    RoomStateNotifier& room_;
    const Clock& clock_;
    ToggleSwitch* autoAdvance_;
    ToggleSwitch* blackout_;
    QLabel* autoAdvanceIcon_;
    QLabel* blackoutIcon_;
};

}  // namespace cuevane
