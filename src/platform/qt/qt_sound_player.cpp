/*
 * Plays the two alert sounds, each through its own QSoundEffect that is created on first play and
 * then reused.
 */
#include "platform/qt/qt_sound_player.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

// Q_INIT_RESOURCE declares a function, so it cannot be used inside a namespace; hence this helper
// at global scope.
static void initSoundResources() { Q_INIT_RESOURCE(sounds); }

namespace cuevane {

QtSoundPlayer::QtSoundPlayer() = default;
// Defined here because deleting the effects needs the full QSoundEffect type, which the header
// only forward-declares.
QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::play(Sound sound) {
    // A reference, so that the creation below fills the member itself.
    auto& effect = sound == Sound::zero ? zero_ : red_;
    if (!effect) {
        initSoundResources();
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl(sound == Sound::zero ? QStringLiteral("qrc:/sounds/alert_zero.wav")
                                                    : QStringLiteral("qrc:/sounds/alert_red.wav")));
        effect->setVolume(0.8f);
    }
    effect->play();
}

QString QtSoundPlayer::unavailableReason() const {
    if (QMediaDevices::audioOutputs().isEmpty()) return QStringLiteral("aucune sortie audio sur cet ordinateur");
    return {};
}

}  // namespace cuevane
