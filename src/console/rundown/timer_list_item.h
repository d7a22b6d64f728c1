#pragma once

#include "core/models/cuevane.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <optional>
#include <utility>

namespace cuevane {

// One row of the rundown, painted: stopwatch icon, title, speaker, duration and thresholds, and the launch,
// edit and delete buttons at the right end. Texts too long for the row are cut with "…" (the whole text in
// the tooltip); the buttons keep their place at every width. It holds no state and performs nothing: a click
// on a button is reported with the row's timer id.
class TimerListItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Button { launch, edit, remove };

    explicit TimerListItem(QObject* parent = nullptr);

    // What a row says, line by line.
    struct Texts {
        QString title;
        std::optional<QString> speaker;  // "Orateur: …", none when the speaker is empty
        QString duration;  // "Durée: 5:00", then "Jusqu'à 14:00" and the planned start if any
        QString yellow, red;  // the two thresholds
    };
    static Texts texts(const Cuevane& timer, const QString& planned = {});
    static QString _formatDuration(int64_t ms);

    // Where a button lies in a row of this rectangle.
    static QRect buttonRect(const QRect& row, Button which);
    static QString tooltip(Button which);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Rows painted since the last clear (the tests check that one change repaints one row).
    mutable QList<int> paintedRows;
    // The duration line each row last showed, as drawn (elided or not), and whether its thresholds had room.
    mutable QHash<int, std::pair<QString, bool>> shownDurationLines;

signals:
    void buttonClicked(const QString& timerId, cuevane::TimerListItem::Button which);

private:
    std::optional<Button> buttonAt(const QRect& row, const QPoint& position) const;
    QRect textRect(const QRect& row) const;

    QPersistentModelIndex hovered_;
    std::optional<Button> hoveredButton_;
};

}  // namespace cuevane
