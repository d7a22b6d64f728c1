#include "services/console/show_shortcuts.h"

#include "platform/clock.h"
#include "providers/room_state_provider.h"

namespace cuevane {

ShowShortcuts::ShowShortcuts(RoomStateNotifier& room, const Clock& clock, QObject* parent)
    : QObject(parent), room_(room), clock_(clock) {
    releasedAt_.fill(INT64_MIN / 2);
    keyboardTime_.start();
    expiry_.setSingleShot(true);
    expiry_.setInterval(int(kConfirmWindowMs));
    connect(&expiry_, &QTimer::timeout, this, [this] {
        armed_ = -1;
        setConfirmation({});
    });
}

void ShowShortcuts::setConfirmation(const QString& text) {
    if (text == confirmation_) return;
    confirmation_ = text;
    emit confirmationChanged(text);
}

ShowShortcuts::Outcome ShowShortcuts::press(Key key, bool autoRepeat) {
    const int k = int(key);
    // Key timing is the keyboard's, on the monotonic clock; the show's clock decides the confirmation.
    const int64_t input = keyboardTime_.elapsed();
    // A key still held repeats every few tens of milliseconds; one whose release went elsewhere (the window
    // lost the keyboard) is not held any more once a second has passed without a repeat.
    const bool repeat =
        autoRepeat || input - releasedAt_[k] < kRepeatGapMs || (held_[k] && input - pressedAt_[k] < 1000);
    held_[k] = true;
    pressedAt_[k] = input;
    const int64_t now = clock_.nowMs();
    if (repeat) return Outcome::ignored;
    if (!room_.state().currentId()) return Outcome::ignored;
    if (key != Key::startPause && room_.state().transport().running()) {
        if (armed_ != k || now - armedAt_ > kConfirmWindowMs) {
            armed_ = k;
            armedAt_ = now;
            expiry_.start();
            setConfirmation(key == Key::next
                                ? QStringLiteral("Timer en cours : appuyez encore sur → dans la seconde pour passer au suivant")
                                : QStringLiteral("Timer en cours : appuyez encore sur ← dans la seconde pour revenir au précédent"));
            return Outcome::confirmationNeeded;
        }
    }
    act(key);
    return Outcome::acted;
}

void ShowShortcuts::release(Key key, bool autoRepeat) {
    if (autoRepeat) return;
    held_[int(key)] = false;
    releasedAt_[int(key)] = keyboardTime_.elapsed();
}

void ShowShortcuts::act(Key key) {
    armed_ = -1;
    expiry_.stop();
    setConfirmation({});
    switch (key) {
    case Key::startPause:
        if (room_.state().transport().running())
            room_.pause();
        else
            room_.start();
        break;
    case Key::previous:
        room_.previous();
        break;
    case Key::next:
        room_.next();
        break;
    }
}

}  // namespace cuevane
