#include "show/rules/show_shortcuts.h"

#include "show/rules/show_moves.h"
#include "show/state/room_state_provider.h"

#include <chrono>

namespace cuevane {

ShowShortcuts::ShowShortcuts(RoomStateNotifier& room, ShowMoves& moves, QObject* parent)
    : QObject(parent), room_(room), moves_(moves) {
    releasedAt_.fill(INT64_MIN / 2);
    keyboardNow_ = [since = std::chrono::steady_clock::now()] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
    };
}

ShowShortcuts::Outcome ShowShortcuts::press(Key key, bool autoRepeat) {
    const int k = int(key);
    // Key timing is the keyboard's, on the monotonic clock; the show's clock decides the confirmation.
    const int64_t input = keyboardNow_();
    // A key still held repeats every few tens of milliseconds; one whose release went elsewhere (the window
    // lost the keyboard) is not held any more once a second has passed without a repeat.
    const bool repeat = autoRepeat || input - releasedAt_[k] < kRepeatGapMs || (held_[k] && input - pressedAt_[k] < 1000);
    held_[k] = true;
    pressedAt_[k] = input;
    if (repeat) return Outcome::ignored;
    if (!room_.state().currentId() && key == Key::startPause) {
        // Nothing current: Space cues the first timer; the next Space starts it.
        if (room_.state().timers().isEmpty()) return Outcome::ignored;
        room_.next();
        return Outcome::acted;
    }
    if (key == Key::startPause) {
        if (room_.state().transport().running()) room_.pause();
        else room_.start();
        return Outcome::acted;
    }
    switch (moves_.request(key == Key::next ? ShowMoves::Move::next : ShowMoves::Move::previous, ShowMoves::Source::key)) {
        case ShowMoves::Outcome::acted: return Outcome::acted;
        case ShowMoves::Outcome::confirmationNeeded: return Outcome::confirmationNeeded;
        case ShowMoves::Outcome::ignored: break;
    }
    return Outcome::ignored;
}

void ShowShortcuts::release(Key key, bool autoRepeat) {
    if (autoRepeat) return;
    held_[int(key)] = false;
    releasedAt_[int(key)] = keyboardNow_();
}

}  // namespace cuevane
