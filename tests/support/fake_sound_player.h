#pragma once

#include "platform/sound_player.h"

#include <vector>

namespace cuevane::test {

// The sounds asked for are recorded; `unavailable` plays a machine without an audio output.
class FakeSoundPlayer final : public SoundPlayer {
public:
    void play(Sound sound) override { played.push_back(sound); }
    QString unavailableReason() const override { return unavailable; }
    std::vector<Sound> played;
    QString unavailable;
};

}  // namespace cuevane::test
