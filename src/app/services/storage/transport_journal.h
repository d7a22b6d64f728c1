#pragma once

#include "models/room_state.h"

#include <QObject>
#include <QString>
#include <optional>

namespace cuevane {

class Clock;
class RoomStateNotifier;

// Where the show stands, kept on disk so that a crash or a power cut does not lose it: "transport.json" in
// the support directory holds the current timer and its transport, written (checked, atomically) whenever
// they change and removed when nothing is current and at a clean exit. Found at start, it means the last
// run ended uncleanly: once the rundown is loaded and still holds that timer, the position is offered
// back (resumeOffered); accepted, a running timer continues from where the wall clock says it is.
class TransportJournal : public QObject {
    Q_OBJECT
public:
    TransportJournal(RoomStateNotifier& room, const Clock& clock, QString directory, QObject* parent = nullptr);
    ~TransportJournal() override;  // a clean exit: the file goes (unless kept)

    struct Position {
        QString id;
        QString title;
        TransportState transport;
    };
    // The position found at start, while it has neither been taken nor declined.
    const std::optional<Position>& offer() const { return offer_; }
    // Its remaining time at this instant.
    int64_t offeredRemainingMs() const;
    void resume();
    void decline();

    // The exit that comes is not the operator's own (a quit signal during a show): the position stays.
    void keepOnExit() { keepOnExit_ = true; }

    QString path() const;
    static std::optional<Position> read(const QString& path);

signals:
    void resumeOffered(const QString& title, int64_t remainingMs);

private:
    void onChanged(const RoomStatePtr& previous, const RoomStatePtr& next);
    void write(const RoomState& state);

    RoomStateNotifier& room_;
    const Clock& clock_;
    QString directory_;
    std::optional<Position> offer_;
    bool offered_ = false;
    bool keepOnExit_ = false;
};

}  // namespace cuevane
