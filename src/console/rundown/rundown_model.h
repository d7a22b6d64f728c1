#pragma once

#include "core/models/room_state.h"

#include <QAbstractListModel>
#include <optional>

namespace cuevane {

// The rundown as a list model over the state's timers. A new state is told to the view as the smallest
// change that explains it (a row inserted, removed, moved or changed, the current mark moved), so that a
// change of one timer repaints one row and 10 000 rows cost no widgets at all.
class RundownModel : public QAbstractListModel {
    Q_OBJECT
public:
    // PlannedRole: "Prévu 14:00" or "Début fixe 14:00" when the show has planned times, else "".
    enum Roles { IsCurrentRole = Qt::UserRole + 1, IdRole, PlannedRole };

    explicit RundownModel(QObject* parent = nullptr);

    void setState(const RoomState& state);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const Cuevane& timerAt(int row) const { return timers_.at(row); }
    bool isCurrent(int row) const { return currentId_ && timers_.at(row).id() == *currentId_; }
    int rowOf(const QString& id) const;

private:
    void applyTimers(const TimerList& next);
    void applyPlanned(const RoomState& state);
    static bool sameLook(const Cuevane& a, const Cuevane& b);

    TimerList timers_;
    QStringList planned_;  // per row, empty strings when the show has no planned times
    std::optional<TimeOfDay> plannedStart_;
    std::optional<QString> currentId_;
};

}  // namespace cuevane
