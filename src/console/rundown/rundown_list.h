#pragma once

#include "console/rundown/timer_list_item.h"

#include <QListView>

namespace cuevane {

class RundownModel;

// The rundown: a list view over RundownModel, rows painted by TimerListItem. A row dragged elsewhere asks
// for a move (from its position to an insertion point counted before it is taken out, 0..count) and stays
// where it is: the controller moves it and the model follows the state. It never scrolls sideways.
class RundownList : public QListView {
    Q_OBJECT
public:
    explicit RundownList(QWidget* parent = nullptr);

    RundownModel* rundownModel() const { return model_; }
    TimerListItem* rows() const { return delegate_; }
    int count() const;
    QRect rowRect(int row) const;
    // The insertion point for a drop at this position of the viewport: before a row when over its upper half,
    // after it when over its lower half; above the first row 0, below the last the count.
    int insertionPointAt(const QPoint& position) const;
    // What dropping the row `from` at this position of the viewport does.
    void dropRowAt(int from, const QPoint& position);

signals:
    void moveRequested(int from, int to);
    void buttonClicked(const QString& timerId, cuevane::TimerListItem::Button which);

protected:
    // The keyboard's way to every row action: Entrée launches, F2 edits, Suppr deletes, Ctrl+↑ / Ctrl+↓
    // move the row; the menu key (or Maj+F10, or a right click) lists them all with their keys.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

private:
    void openMenu(int row, const QPoint& globalPosition);
    void act(int row, TimerListItem::Button which);
    void move(int row, int by);
    RundownModel* model_;
    TimerListItem* delegate_;
    QPoint pressPosition_;
    int pressedRow_ = -1;
    int dropLine_ = -1;  // insertion point shown while dragging, -1 when none
};

}  // namespace cuevane
