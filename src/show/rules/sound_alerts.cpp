/*
 * Plays one sound as the running timer crosses its red threshold and another at zero. plan looks
 * at the room and the clock and sets a single one-shot timer for the next crossing; fire checks
 * the state again, plays what is due and calls plan for the one after. Both share two flags that
 * record which sounds the current timer has already had.
 */
#include "show/rules/sound_alerts.h"

#include "core/support/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/sound_player.h"
#include "show/state/room_state_provider.h"

#include <algorithm>

namespace cuevane {

namespace {
const QString kKey = QStringLiteral("sound_alert");
}

SoundAlerts::SoundAlerts(RoomStateNotifier& room, const Clock& clock, SoundPlayer* player, Preferences* preferences,
                         QObject* parent)
    : QObject(parent), room_(room), clock_(clock), player_(player), preferences_(preferences) {
    next_.setSingleShot(true);
    next_.setTimerType(Qt::PreciseTimer);
    connect(&next_, &QTimer::timeout, this, &SoundAlerts::fire);
    connect(&room_, &RoomStateNotifier::changed, this, &SoundAlerts::plan);
    try {
        enabled_ = preferences_ && preferences_->getBool(kKey).value_or(false);
    } catch (const std::exception& e) {
        log("Alerte sonore: préférence illisible: " + QString::fromUtf8(e.what()));
    }
    plan();
}

void SoundAlerts::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    try {
        if (preferences_) preferences_->setBool(kKey, on);
    } catch (const std::exception& e) {
        log("Alerte sonore: sauvegarde impossible: " + QString::fromUtf8(e.what()));
    }
    // Switched off, this stops the pending timer.
    plan();
    if (const QString why = problem(); !why.isEmpty()) log("Alerte sonore activée sans son possible: " + why);
    emit enabledChanged(on);
}

QString SoundAlerts::problem() const {
    if (!enabled_) return {};
    if (!player_) return QStringLiteral("pas de lecteur de sons");
    return player_->unavailableReason();
}

// The next crossing of the running timer that has not sounded yet, as a one-shot timer.
void SoundAlerts::plan() {
    next_.stop();
    const RoomState& s = room_.state();
    const Cuevane* current = s.currentTimer();
    // Another current timer starts with both sounds unplayed, even while alerts are off.
    if (!current || current->id() != timerId_) {
        timerId_ = current ? current->id() : QString();
        redDone_ = zeroDone_ = false;
    }
    if (!enabled_ || !player_ || !current || !s.transport().running()) return;
    const int64_t remaining = s.transport().remainingAt(clock_.nowMs());
    // Time put back above a threshold sounds again when it is crossed again.
    if (remaining > current->warnRedMs()) redDone_ = false;
    if (remaining > 0) zeroDone_ = false;
    int64_t wait = -1;
    // With 90 000 ms left and red at 60 000, the wait is 30 000; after that sound it is 60 000, to
    // zero.
    if (!redDone_ && current->warnRedMs() > 0) wait = std::max<int64_t>(0, remaining - current->warnRedMs());
    else if (!zeroDone_) wait = std::max<int64_t>(0, remaining);
    // Beyond a day the timer wakes early, finds nothing due in fire and is planned again; the cap
    // also keeps the value within int.
    if (wait >= 0) next_.start(int(std::min<int64_t>(wait, 24LL * 3600 * 1000)));
}

void SoundAlerts::fire() {
    const RoomState& s = room_.state();
    const Cuevane* current = s.currentTimer();
    if (!enabled_ || !player_ || !current || !s.transport().running()) return;
    const int64_t remaining = s.transport().remainingAt(clock_.nowMs());
    if (!redDone_ && remaining <= current->warnRedMs() && remaining > 0) {
        redDone_ = true;
        player_->play(SoundPlayer::Sound::redThreshold);
    } else if (!zeroDone_ && remaining <= 0) {
        // At zero the red sound is marked as done too, so a late wake-up does not play it after
        // this one.
        redDone_ = zeroDone_ = true;
        player_->play(SoundPlayer::Sound::zero);
    }
    plan();
}

}  // namespace cuevane
