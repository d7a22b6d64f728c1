#pragma once

#include "platform/platform_plugin.h"

namespace cuevane {

// Plays the console's short alert sounds on this computer's audio output.
class SoundPlayer : public PlatformPlugin {
public:
    enum class Sound { redThreshold, zero };
    QString pluginName() const override { return QStringLiteral("sound_player"); }
    virtual void play(Sound sound) = 0;
    // Why a sound played now would not be heard ("aucune sortie audio sur cet ordinateur"); empty when it
    // would be.
    virtual QString unavailableReason() const { return {}; }
};

}  // namespace cuevane
