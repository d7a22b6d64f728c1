/*
 * Keeps rundown snapshots from the room's rundownEdited signal and hands the newest back to the
 * room on undo.
 */
#include "show/rules/rundown_history.h"

#include "core/support/log.h"
#include "show/state/room_state_provider.h"

namespace cuevane {

RundownHistory::RundownHistory(RoomStateNotifier& room, QObject* parent) : QObject(parent), room_(room) {
    connect(&room_, &RoomStateNotifier::rundownEdited, this, [this](const RoomStatePtr& before, const QString& what) {
        if (undoing_ || !before) return;
        edits_.push_front({before, what});
        timersKept_ += before->timers().size();
        // The newest edit stays even when it alone holds more than 100 000 timers, so it can still
        // be undone.
        while (edits_.size() > kMaxEdits || (timersKept_ > kMaxTimersKept && edits_.size() > 1)) {
            timersKept_ -= edits_.back().before->timers().size();
            edits_.pop_back();
        }
    });
}

QString RundownHistory::undo() {
    if (edits_.empty()) return {};
    Edit edit = std::move(edits_.front());
    edits_.pop_front();
    timersKept_ -= edit.before->timers().size();
    // Raised during the restore so that a rundownEdited it sends is not recorded.
    undoing_ = true;
    room_.restoreTimers(edit.before->timers(), edit.before.get());
    undoing_ = false;
    log("Rundown: annulation (" + edit.what + ")");
    return edit.what;
}

}  // namespace cuevane
