#pragma once

#include "platform/sound_player.h"

#include <vector>

namespace cuevane::test {

// This machine has no audio output: the sounds asked for are recorded.
class FakeSoundPlayer final : public SoundPlayer {
public:
    void play(Sound sound) override { played.push_back(sound); }
    std::vector<Sound> played;
};

}  // namespace cuevane::test
