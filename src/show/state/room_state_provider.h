#pragma once

#include "core/models/room_state.h"
#include "core/support/json_fwd.h"
#include "show/state/provider_container.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace cuevane {

class BackgroundWriter;
class Clock;
class StorageService;

// The single owner of the show state. Every change is one of its operations; each commit replaces the
// state whole and emits changed(previous, next) synchronously.
class RoomStateNotifier : public QObject {
    Q_OBJECT
public:
    RoomStateNotifier(const StorageService& storage, const Clock& clock, QObject* parent = nullptr);
    ~RoomStateNotifier() override;

    const RoomState& state() const { return *state_; }
    const RoomStatePtr& statePtr() const { return state_; }
    bool isAlive() const { return alive_; }

    void start();
    void pause();
    void reset();
    void next();
    void previous();
    void selectTimer(const QString& id);
    void addTime(int64_t ms);
    void subtractTime(int64_t ms);
    void showMessage(const QString& text, MessageColor color);
    void hideMessage();
    void flashMessage();
    void setBlackout(bool value);
    void setAutoAdvance(bool value);
    void updateCustomization(ViewerCustomizationPtr customization);
    // Show settings of the schedule: counting past zero, and the show's planned start.
    void setCountOvertime(bool value);
    void setPlannedStart(std::optional<TimeOfDay> value);

    // Rundown operations commit, then write the rundown; false when that write failed (saveFailed tells why).
    bool addTimer(const Cuevane& timer);
    // Adds timers at the end in one commit and one write; the current timer and its transport stay.
    bool appendTimers(const TimerList& timers);
    bool updateTimer(const Cuevane& timer);
    bool deleteTimer(const QString& id);
    bool clearAllTimers();
    // Positions count from 0; newIndex is the insertion point before removal (0..count). Out of range: nothing.
    bool reorderTimers(int oldIndex, int newIndex);
    bool replaceAllTimers(const TimerList& timers);
    // An earlier rundown back (undo): the current timer and its transport stay when the timer is still in
    // it, otherwise nothing is current; with the state before the edit, a current timer the edit took away
    // comes back current with the transport it had (a running countdown where it would be now).
    bool restoreTimers(const TimerList& timers, const RoomState* before = nullptr);

    // Puts back a position kept on disk (after a crash): this timer current, with this transport; a running
    // one re-anchored so that its remaining time is what the wall clock says; a timer that was waiting for its
    // fixed start (startsAt) waits again, or runs from that instant once it has passed. False if the timer is
    // gone. putBack: the show as it already was (a restart), not a move in the room: restoringCommit() says
    // so to those that act on moves (events out).
    bool restoreTransport(const QString& id, const TransportState& transport, bool putBack = false,
                          std::optional<int64_t> startsAt = std::nullopt);
    // The commit under way puts back a show that already was (a restart, another post's state): nothing
    // happened in the room.
    bool restoringCommit() const { return putBack_ || followCommit_; }

    // The current state stamped with the present instant; commits nothing.
    RoomState getSynchronizedState() const;

    // A standby that follows another post: every operation is refused, and the show is only what
    // follow() gives, kept on disk as if the operator had made it (the rundown when it is another list
    // than the current one: the follower hands the same list while it does not change).
    void setFollowing(bool following);
    bool following() const { return following_; }
    // writer: the post that wrote it, as it signs its states ("Régie A"); kept for those who ask.
    void follow(const RoomState& state, const QString& writer = QString());
    const QString& followedWriter() const { return followedWriter_; }

    void dispose();

    void _checkAutoAdvance();

signals:
    // Emitted first on every commit, for the observers that hand the state to another thread (the viewers'
    // server): the viewers hear of a change before the console repaints.
    void committed(const cuevane::RoomStatePtr& previous, const cuevane::RoomStatePtr& next);
    void changed(const cuevane::RoomStatePtr& previous, const cuevane::RoomStatePtr& next);
    // A write of the rundown or the settings failed; the state keeps the change. Carries the log line.
    void saveFailed(const QString& message);
    void followingChanged(bool following);
    // The operator changed the rundown (added, edited, deleted, cleared, moved, imported): what it was
    // before, and the change in a few words, for an undo.
    void rundownEdited(const cuevane::RoomStatePtr& before, const QString& what);

private:
    // The message the room sees, as the settings keep it: none while hidden.
    static std::optional<std::pair<QString, MessageColor>> shownMessage(const RoomState& s);
    void _updateState(const RoomState& next);
    void _setState(const RoomState& next);
    void _loadTimers();
    void _loadSettings();
    bool _saveTimers();
    void _saveSettings();
    Json settingsJson() const;
    void _startAutoAdvanceTimer();
    // Where a timer's countdown starts: its duration, or the time left until its time of day.
    int64_t initialRemaining(const Cuevane& timer, int64_t now, bool starting = false) const;
    void _advanceWithFollowUp(int targetIndex);

    const StorageService& storage_;
    const Clock& clock_;
    RoomStatePtr state_;
    QTimer* tick_ = nullptr;
    bool alive_ = true;
    bool following_ = false;
    // A standby's writes of what it follows; made when it first follows.
    static constexpr int kFollowWriteSpacingMs = 250;
    std::unique_ptr<BackgroundWriter> followWrites_;
    QString followedWriter_;
    bool followCommit_ = false;
    bool putBack_ = false;
    // A fixed-start timer that auto-advance reached early waits for its time (RoomState::startsAt).
    QString waitingId_;

    QTimer waitTimer_;
    void _startIfDue();
    void waitForFixedStart(const Cuevane& target, int64_t at);
};

extern const Provider<StorageService> storageServiceProvider;
extern const Provider<RoomStateNotifier> roomStateProvider;

}  // namespace cuevane
