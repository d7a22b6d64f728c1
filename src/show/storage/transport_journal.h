#pragma once

#include "core/models/room_state.h"

#include <QObject>
#include <QString>
#include <optional>

namespace cuevane {

class Clock;
class RoomStateNotifier;

// Where the show stands, kept on disk so that a crash or a power cut does not lose it: "transport.json" in
// the support directory holds the current timer and its transport, written (checked, atomically) whenever
// they change and removed when nothing is current and at a clean exit. Found at start, it means the last
// run ended uncleanly: as soon as the rundown is loaded and still holds that timer, the position is put
// back at once — a running timer on its original timeline, where the wall clock says it is — so that the
// screens show it again as soon as the server is up; then `resumed` tells the operator.
class TransportJournal : public QObject {
    Q_OBJECT
public:
    TransportJournal(RoomStateNotifier& room, const Clock& clock, QString directory, QObject* parent = nullptr);
    ~TransportJournal() override;  // a clean exit: the file goes (unless kept)

    // The position put back, as it stands now.
    struct Resumed {
        QString title;  // the timer's title in the rundown now
        int64_t remainingMs = 0;  // below zero: past zero, the overtime counted
        bool running = false;
        std::optional<int64_t> startsAt;  // it starts by itself then (waiting for its fixed start)
        QString ended;  // "SIGTERM" when the last run was ended by a quit signal; empty after a crash
    };

    struct Position {
        QString id;
        QString title;
        TransportState transport;
        std::optional<int64_t> startsAt;  // waiting for its fixed start
        QString ended;  // why the last run ended, when it said so (a quit signal); empty after a crash
    };

    // The exit that comes is not the operator's own (a quit signal during a show): the position stays, and
    // says why the show stopped ("SIGTERM").
    void keepOnExit(const QString& reason) {
        keepOnExit_ = true;
        exitReason_ = reason;
    }

    QString path() const;
    static std::optional<Position> read(const QString& path);

signals:
    // The position found at start is back, as it stands now.
    void resumed(const cuevane::TransportJournal::Resumed& resumed);

private:
    void onChanged(const RoomStatePtr& previous, const RoomStatePtr& next);
    void restore();
    void write(const RoomState& state, const QString& ended = QString());

    RoomStateNotifier& room_;
    const Clock& clock_;
    QString directory_;
    std::optional<Position> found_;  // until it is restored: the file keeps it meanwhile
    bool keepOnExit_ = false;
    QString exitReason_;
};

}  // namespace cuevane
