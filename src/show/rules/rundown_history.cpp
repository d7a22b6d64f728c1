#include "show/rules/rundown_history.h"

#include "core/support/log.h"
#include "show/state/room_state_provider.h"

namespace cuevane {

RundownHistory::RundownHistory(RoomStateNotifier& room, QObject* parent) : QObject(parent), room_(room) {
    connect(&room_, &RoomStateNotifier::rundownEdited, this, [this](const TimerList& before, const QString& what) {
        if (undoing_) return;
        edits_.push_front({before, what});
        timersKept_ += before.size();
        while (edits_.size() > kMaxEdits || (timersKept_ > kMaxTimersKept && edits_.size() > 1)) {
            timersKept_ -= edits_.back().before.size();
            edits_.pop_back();
        }
    });
}

QString RundownHistory::undo() {
    if (edits_.empty()) return {};
    Edit edit = std::move(edits_.front());
    edits_.pop_front();
    timersKept_ -= edit.before.size();
    undoing_ = true;
    room_.restoreTimers(edit.before);
    undoing_ = false;
    log("Rundown: annulation (" + edit.what + ")");
    return edit.what;
}

}  // namespace cuevane
