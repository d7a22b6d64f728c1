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

    struct Position {
        QString id;
        QString title;
        TransportState transport;
    };

    // The exit that comes is not the operator's own (a quit signal during a show): the position stays.
    void keepOnExit() { keepOnExit_ = true; }

    QString path() const;
    static std::optional<Position> read(const QString& path);

signals:
    // The position found at start is back: its title, its remaining time now, whether it runs.
    void resumed(const QString& title, int64_t remainingMs, bool running);

private:
    void onChanged(const RoomStatePtr& previous, const RoomStatePtr& next);
    void restore();
    void write(const RoomState& state);

    RoomStateNotifier& room_;
    const Clock& clock_;
    QString directory_;
    std::optional<Position> found_;  // until it is restored: the file keeps it meanwhile
    bool keepOnExit_ = false;
};

}  // namespace cuevane
