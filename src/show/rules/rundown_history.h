#pragma once

#include "core/models/room_state.h"

#include <QObject>
#include <QString>
#include <deque>

namespace cuevane {

class RoomStateNotifier;

// Ctrl+Z for the rundown: every edit of the operator (add, edit, delete, clear, move, import) keeps the
// rundown it replaced, newest first; undo puts the last one back. Bounded: the 50 latest edits, and no more
// than 100 000 timers kept in all.
class RundownHistory : public QObject {
    Q_OBJECT
public:
    explicit RundownHistory(RoomStateNotifier& room, QObject* parent = nullptr);

    bool canUndo() const { return !edits_.empty(); }
    // Puts the rundown before the latest edit back; what was undone in a few words, or "" when nothing.
    QString undo();

    static constexpr size_t kMaxEdits = 50;
    static constexpr qsizetype kMaxTimersKept = 100000;

private:
    struct Edit {
        RoomStatePtr before;
        QString what;
    };
    RoomStateNotifier& room_;
    std::deque<Edit> edits_;
    qsizetype timersKept_ = 0;
    bool undoing_ = false;
};

}  // namespace cuevane
