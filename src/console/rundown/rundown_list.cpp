/*
 * Shows the rundown as a list of cards and turns mouse, keyboard, menu and drag input into
 * requests. Nothing here reorders or deletes a row: act, move and dropRowAt emit signals, and the
 * list changes when its model does. A drag starts in mousePressEvent, which notes the row, goes on
 * in mouseMoveEvent, which carries the row number as MIME data, and ends in dropEvent, which turns
 * the position into an insertion point. Insertion points run from 0 to the number of rows and are
 * counted with the dragged row still in place.
 */
#include "console/rundown/rundown_list.h"

#include "console/rundown/rundown_model.h"
#include "console/theme/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <functional>

namespace cuevane {

namespace {
// Marks a drag as one of this list's rows; the data is the row number written in decimal.
constexpr auto kRowMime = "application/x-cuevane-rundown-row";
}

RundownList::RundownList(QWidget* parent)
    : QListView(parent), model_(new RundownModel(this)), delegate_(new TimerListItem(this)) {
    setObjectName(QStringLiteral("rundownList"));
    setModel(model_);
    setItemDelegate(delegate_);
    // No row is ever selected: the keyboard and the menu work from the current index instead.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // Rows are laid out in batches of 500, so that a very long rundown does not hold up the window
    // in one go.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);  // the gap between cards is inside each row: a drop between two cards lands on one of them
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Has to follow setDragDropMode, which turns dragging on again for the DragDrop mode.
    setDragEnabled(false);  // the drag is started here, see mouseMoveEvent
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A style sheet keeps the scrollbar on the palette it was polished with: give it each step of a switch.
    followTheme(this, [this] {
        const QPalette p = Theme::palette(Theme::current());
        verticalScrollBar()->setPalette(p);
        horizontalScrollBar()->setPalette(p);
    });
    connect(delegate_, &TimerListItem::buttonClicked, this, &RundownList::buttonClicked);
    setAccessibleName(QStringLiteral("Liste des timers"));
}

// The range test lets callers pass a row that may not exist, such as the -1 that keyPressEvent
// uses when there is no current row.
void RundownList::act(int row, TimerListItem::Button which) {
    if (row >= 0 && row < count()) emit buttonClicked(model_->timerAt(row).id(), which);
}

void RundownList::move(int row, int by) {
    if (row < 0 || row >= count()) return;
    // With five rows, moving row 2 down gives 4: once row 2 is taken out, that point is row 3.
    // Moving it up gives 1. Row 0 going up gives -1 and row 4 going down gives 6, which the next
    // test refuses.
    const int to = by < 0 ? row - 1 : row + 2;  // an insertion point counted before the row is taken out
    if (to < 0 || to > count()) return;
    emit moveRequested(row, to);
    // The current index goes to the destination, so that a second Ctrl+Down carries on from there.
    // The count is read again because a listener may have changed the list during the emit.
    setCurrentIndex(model_->index(std::clamp(row + by, 0, count() - 1)));
}

void RundownList::focusInEvent(QFocusEvent* event) {
    // Gives the keys a row to act on as soon as the list is reached by Tab; an existing current
    // row is kept.
    if (!currentIndex().isValid() && count() > 0) setCurrentIndex(model_->index(0));
    QListView::focusInEvent(event);
}

void RundownList::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // Keys on the numeric pad carry KeypadModifier, so without this mask its Enter would fail the
    // NoModifier test.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        return act(row, TimerListItem::launch);
    if (mods == Qt::NoModifier && event->key() == Qt::Key_F2) return act(row, TimerListItem::edit);
    if (mods == Qt::NoModifier && event->key() == Qt::Key_Delete) return act(row, TimerListItem::remove);
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_Up) return move(row, -1);
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_Down) return move(row, 1);
    if (event->key() == Qt::Key_Menu || (mods == Qt::ShiftModifier && event->key() == Qt::Key_F10)) {
        if (row >= 0) openMenu(row, viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        return;
    }
    QListView::keyPressEvent(event);
}

void RundownList::contextMenuEvent(QContextMenuEvent* event) {
    // With the mouse, the menu is for the row under the pointer; from the keyboard, for the
    // current row, and it then opens at that row's centre.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) return;
    setCurrentIndex(index);
    openMenu(index.row(), event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                      : viewport()->mapToGlobal(visualRect(index).center()));
}

// popup returns at once, so the menu is on the heap and deletes itself on closing. An entry looks
// its row up when it is triggered and not when the menu is built.
void RundownList::openMenu(int row, const QPoint& globalPosition) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rundownMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = model_->timerAt(row).id();
    // Keyed by id: the rundown may change while the menu is open.
    auto add = [&](const QString& text, const QKeySequence& keys, std::function<void()> run) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, std::move(run));
        return action;
    };
    auto rowNow = [this, id] { return model_->rowOf(id); };
    add(QStringLiteral("Lancer"), QKeySequence(Qt::Key_Return), [this, rowNow] { act(rowNow(), TimerListItem::launch); });
    add(QStringLiteral("Modifier"), QKeySequence(Qt::Key_F2), [this, rowNow] { act(rowNow(), TimerListItem::edit); });
    menu->addSeparator();
    // Enabled according to the row's place when the menu opened; move checks the range again when
    // the entry is chosen.
    add(QStringLiteral("Monter"), QKeySequence(Qt::CTRL | Qt::Key_Up), [this, rowNow] {
        move(rowNow(), -1);
    })->setEnabled(row > 0);
    add(QStringLiteral("Descendre"), QKeySequence(Qt::CTRL | Qt::Key_Down), [this, rowNow] {
        move(rowNow(), 1);
    })->setEnabled(row < count() - 1);
    menu->addSeparator();
    add(QStringLiteral("Supprimer"), QKeySequence(Qt::Key_Delete), [this, rowNow] { act(rowNow(), TimerListItem::remove); });
    menu->popup(globalPosition);
}

int RundownList::count() const { return model_->rowCount(); }

QRect RundownList::rowRect(int row) const { return visualRect(model_->index(row)); }

int RundownList::insertionPointAt(const QPoint& position) const {
    const int rows = count();
    if (rows == 0) return 0;
    // Looks along the middle of the viewport, so only the height of the pointer counts and a drop
    // near a side edge still finds its row.
    const QModelIndex index = indexAt(QPoint(viewport()->width() / 2, position.y()));
    if (!index.isValid()) return position.y() < rowRect(0).top() ? 0 : rows;
    const QRect r = visualRect(index);
    // The upper half of a card means before it, the lower half after it. With rows 60 px high from
    // y = 0, y = 70 falls in the upper half of row 1 and gives 1, while y = 100 gives 2.
    return position.y() < r.center().y() ? index.row() : index.row() + 1;
}

void RundownList::dropRowAt(int from, const QPoint& position) {
    if (from >= 0 && from < count()) emit moveRequested(from, insertionPointAt(position));
}

void RundownList::mousePressEvent(QMouseEvent* event) {
    pressPosition_ = event->position().toPoint();
    const QModelIndex index = indexAt(pressPosition_);
    const bool onButton =
        index.isValid() && (TimerListItem::buttonRect(visualRect(index), TimerListItem::launch).contains(pressPosition_) ||
                            TimerListItem::buttonRect(visualRect(index), TimerListItem::edit).contains(pressPosition_) ||
                            TimerListItem::buttonRect(visualRect(index), TimerListItem::remove).contains(pressPosition_));
    // A value of -1 means that no drag may start: another mouse button, an empty area, or a press
    // on one of the card's own buttons.
    pressedRow_ = event->button() == Qt::LeftButton && index.isValid() && !onButton ? index.row() : -1;
    QListView::mousePressEvent(event);
}

void RundownList::mouseMoveEvent(QMouseEvent* event) {
    // A press becomes a drag only beyond the platform's start distance, so a slightly shaky click
    // stays a click.
    if (pressedRow_ >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        const int row = pressedRow_;
        // Cleared before exec, which runs its own event loop until the drop, so that a later move
        // cannot start a second drag from the same press.
        pressedRow_ = -1;
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(kRowMime), QByteArray::number(row));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const QRect r = rowRect(row);
        QPixmap picture = viewport()->grab(r);
        drag->setPixmap(picture);
        // Keeps the card under the pointer where it was gripped: a press at (100, 75) on a card
        // whose corner is (0, 60) gives (100, 15).
        drag->setHotSpot(pressPosition_ - r.topLeft());
        drag->exec(Qt::MoveAction);
        return;
    }
    QListView::mouseMoveEvent(event);
}

void RundownList::dragEnterEvent(QDragEnterEvent* event) {
    // The source test keeps out rows from another list or another running instance, whose row
    // numbers mean nothing here.
    if (event->source() == this && event->mimeData()->hasFormat(QString::fromLatin1(kRowMime))) event->acceptProposedAction();
    else event->ignore();
}

void RundownList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this || !event->mimeData()->hasFormat(QString::fromLatin1(kRowMime))) {
        event->ignore();
        return;
    }
    const int line = insertionPointAt(event->position().toPoint());
    // Move events come in quick succession; the viewport is repainted only when the line changes
    // place.
    if (line != dropLine_) {
        dropLine_ = line;
        viewport()->update();
    }
    event->acceptProposedAction();
}

void RundownList::dragLeaveEvent(QDragLeaveEvent* event) {
    dropLine_ = -1;
    viewport()->update();
    QListView::dragLeaveEvent(event);
}

void RundownList::dropEvent(QDropEvent* event) {
    dropLine_ = -1;
    viewport()->update();
    if (event->source() != this || !event->mimeData()->hasFormat(QString::fromLatin1(kRowMime))) {
        event->ignore();
        return;
    }
    // The rows stay where they are: the move goes to the controller and the list follows the state.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    dropRowAt(event->mimeData()->data(QString::fromLatin1(kRowMime)).toInt(), event->position().toPoint());
}

// An empty roles list means that anything may have changed, heights included, so it takes the full
// path. A model that names roles must therefore do so only for changes that leave the height
// alone.
void RundownList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // Changes that keep a row's height (the current mark, a new title) repaint that row alone; QListView would
    // lay every row out again and repaint them all.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): skipping QListView's full relayout is the point
    if (!roles.isEmpty()) QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    else QListView::dataChanged(topLeft, bottomRight, roles);
}

// The line is drawn after the rows so that it lies on top of them. With three rows, a dropLine_ of
// 1 is the top of row 1, and 3 has no row of its own, so the bottom of the last one is used.
void RundownList::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (dropLine_ < 0 || count() == 0) return;
    // Where the dragged row would go.
    const int y = dropLine_ < count() ? rowRect(dropLine_).top() : rowRect(count() - 1).bottom();
    QPainter p(viewport());
    p.setPen(QPen(Theme::current().primary, 3));
    p.drawLine(8, y, viewport()->width() - 8, y);
}

}  // namespace cuevane
