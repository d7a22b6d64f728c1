/*
 * Keeps a copy of the show's timers and turns each new state into row signals that a view can
 * apply. setState first brings the timer rows up to date, then the planned starts, which are
 * indexed by those rows, and last the current mark, whose row is looked up in the new list. Rows
 * are matched by id; when the order is unchanged, the look of a timer decides whether its row is
 * announced. Texts are built when a view asks for them, so new values are stored before the signal
 * that announces them.
 */
#include "console/rundown/rundown_model.h"

#include "console/rundown/timer_list_item.h"
#include "show/display/schedule.h"

#include <QRegularExpression>

namespace cuevane {

RundownModel::RundownModel(QObject* parent) : QAbstractListModel(parent) {}

int RundownModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(timers_.size()); }

QVariant RundownModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= timers_.size()) return {};
    const Cuevane& t = timers_.at(index.row());
    switch (role) {
        case Qt::DisplayRole: return t.title();
        // What a screen reader says of a row, and how to act on it (its ▶ ✎ 🗑 are painted, not widgets).
        case Qt::AccessibleTextRole: {
            const TimerListItem::Texts x = TimerListItem::texts(t, planned_.value(index.row()));
            // The filter drops empty parts, since "." needs one character: a timer without speaker
            // that is not current gives its title and duration with a single comma between them.
            return QStringList{x.title, x.speaker.value_or(QString()), x.duration,
                               isCurrent(index.row()) ? QStringLiteral("timer actuel") : QString()}
                .filter(QRegularExpression(QStringLiteral(".")))
                .join(QStringLiteral(", "));
        }
        case Qt::AccessibleDescriptionRole:
            return QStringLiteral(
                "Entrée : lancer (▶) · F2 : éditer (✎) · Suppr : supprimer (🗑) · menu contextuel : toutes les "
                "actions");
        case IsCurrentRole: return isCurrent(index.row());
        case IdRole: return t.id();
        case PlannedRole: return planned_.value(index.row());
        default: return {};
    }
}

int RundownModel::rowOf(const QString& id) const {
    for (int i = 0; i < timers_.size(); ++i)
        if (timers_.at(i).id() == id) return i;
    return -1;
}

// Compares what a row draws or says. The notes are not compared, so an edit of the notes alone
// stores the new record without repainting the row.
bool RundownModel::sameLook(const Cuevane& a, const Cuevane& b) {
    return a.id() == b.id() && a.title() == b.title() && a.speaker() == b.speaker() && a.durationMs() == b.durationMs() &&
           a.warnYellowMs() == b.warnYellowMs() && a.warnRedMs() == b.warnRedMs() && a.fixedStart() == b.fixedStart() &&
           a.endAt() == b.endAt() && a.timecodeCue() == b.timecodeCue() && a.timecodeEnd() == b.timecodeEnd();
}

void RundownModel::applyTimers(const TimerList& next) {
    const int before = int(timers_.size()), after = int(next.size());
    int first = 0;
    while (first < before && first < after && timers_.at(first).id() == next.at(first).id()) ++first;
    // Whether `count` old rows from `from` carry the same ids as the new rows from `to`. A count
    // of 0 matches, which covers a row added or removed at the very end.
    const auto idsMatch = [&](int from, int to, int count) {
        for (int i = 0; i < count; ++i)
            if (timers_.at(from + i).id() != next.at(to + i).id()) return false;
        return true;
    };
    // Old A B C, new A X B C: `first` is 1 and old rows 1..2 match new rows 2..3, so one row came
    // in at 1.
    if (after == before + 1 && idsMatch(first, first + 1, before - first)) {
        beginInsertRows({}, first, first);
        timers_ = next;
        endInsertRows();
        return;
    }
    if (after == before - 1 && idsMatch(first + 1, first, after - first)) {
        // The begin call must run while timers_ still holds the old rows and the end call once it
        // holds the new ones, or the view's indexes no longer fit the model.
        beginRemoveRows({}, first, first);
        timers_ = next;
        endRemoveRows();
        return;
    }
    if (after == before && first < before) {
        int last = before - 1;
        while (last > first && timers_.at(last).id() == next.at(last).id()) --last;
        // One row taken from `first` and put at `last`, or from `last` to `first`.
        const bool down = timers_.at(first).id() == next.at(last).id() && idsMatch(first + 1, first, last - first);
        const bool up = timers_.at(last).id() == next.at(first).id() && idsMatch(first, first + 1, last - first);
        if (down || up) {
            // Qt counts the destination before the row is taken out: in A B C D, B going down from
            // 1 to 3 needs 4, while D going up from 3 to 1 needs 1. Two swapped neighbours pass
            // both tests and count as a move down.
            const int from = down ? first : last, to = down ? last + 1 : first;
            beginMoveRows({}, from, from, {}, to);
            timers_ = next;
            endMoveRows();
            // A moved timer may also have been edited.
            for (int i = first; i <= last; ++i) emit dataChanged(index(i), index(i));
            return;
        }
    }
    if (after == before && first == before) {
        // Same timers in the same order: only rows that look different are drawn again.
        const TimerList previous = timers_;
        timers_ = next;
        for (int i = 0; i < after; ++i) {
            if (sameLook(previous.at(i), next.at(i))) continue;
            // A row keeps its height unless its speaker line comes or goes: then the view lays out again.
            const bool sameHeight = previous.at(i).speaker().isEmpty() == next.at(i).speaker().isEmpty();
            emit dataChanged(index(i), index(i), sameHeight ? QList<int>{Qt::DisplayRole} : QList<int>{});
        }
        return;
    }
    // Several changes at once, or a timer replaced by one with another id, fit no single row
    // operation. A reset costs the view its selection and current row.
    beginResetModel();
    timers_ = next;
    endResetModel();
}

// The planned starts follow from the whole rundown: a change of one duration moves every later row's.
void RundownModel::applyPlanned(const RoomState& state) {
    QStringList next;
    // The time is read here, so the texts are renewed when setState calls this and not as time
    // passes.
    const Schedule schedule = computeSchedule(state, state.utcNow());
    if (schedule.inUse) {
        next.reserve(timers_.size());
        for (qsizetype i = 0; i < timers_.size(); ++i) {
            // A timer without a planned start gets an empty string, which keeps the list aligned
            // with the rows.
            const auto& start = schedule.plannedStarts[size_t(i)];
            next << (!start ? QString()
                            : (timers_.at(i).fixedStart() ? QStringLiteral("Début fixe ") : QStringLiteral("Prévu ")) +
                                  localClockText(*start));
        }
    }
    const QStringList previous = std::exchange(planned_, next);
    for (qsizetype i = 0; i < timers_.size(); ++i)
        if (previous.value(i) != planned_.value(i)) emit dataChanged(index(int(i)), index(int(i)), {PlannedRole});
}

void RundownModel::setState(const RoomState& state) {
    const std::optional<QString> previousCurrent = currentId_;
    // Compares the storage, not the content, so the test costs the same for 10 000 rows. Equal
    // timers in other storage cost one pass of applyTimers, which then emits nothing.
    const bool timersChanged = state.timers().constData() != timers_.constData() || state.timers().size() != timers_.size();
    if (timersChanged) applyTimers(state.timers());
    if (timersChanged || state.plannedStart() != plannedStart_) {
        plannedStart_ = state.plannedStart();
        applyPlanned(state);
    }
    currentId_ = state.currentId();
    if (currentId_ != previousCurrent) {
        for (const auto& id : {previousCurrent, currentId_}) {
            if (!id) continue;
            // The previous current timer may have been deleted in this same state: rowOf then
            // gives -1 and there is no row to repaint.
            const int row = rowOf(*id);
            if (row >= 0) emit dataChanged(index(row), index(row), {IsCurrentRole});
        }
    }
}

}  // namespace cuevane
