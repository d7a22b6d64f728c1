#include "ui/widgets/rundown_list.h"

#include <QDropEvent>

namespace cuevane {

RundownList::RundownList(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("rundownList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setSpacing(4);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"
                                 "QListWidget::item, QListWidget::item:selected, QListWidget::item:hover"
                                 " { background: transparent; border: none; }"));
}

int RundownList::insertionPointAt(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) return position.y() < 0 ? 0 : count();
    const QRect r = visualRect(index);
    return position.y() < r.center().y() ? index.row() : index.row() + 1;
}

void RundownList::dropCurrentRowAt(const QPoint& position) {
    const int from = currentRow();
    if (from >= 0) emit moveRequested(from, insertionPointAt(position));
}

void RundownList::dropEvent(QDropEvent* event) {
    // The rows stay where they are: the move goes to the controller and the list follows the state.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    dropCurrentRowAt(event->position().toPoint());
}

}  // namespace cuevane
