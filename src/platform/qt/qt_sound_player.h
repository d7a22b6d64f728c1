#pragma once

#include "platform/sound_player.h"

#include <memory>

class QSoundEffect;

namespace cuevane {

// QSoundEffect over the sounds compiled in (made by scripts/make-alert-sounds.py); loaded on first use.
class QtSoundPlayer final : public SoundPlayer {
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    void play(Sound sound) override;
    QString unavailableReason() const override;

private:
    std::unique_ptr<QSoundEffect> red_;
    std::unique_ptr<QSoundEffect> zero_;
};

}  // namespace cuevane
