/*
 * Draws a one-pixel line through the middle of a seven-pixel splitter handle and recolours it
 * while the mouse is over it.
 */
#include "console/common/line_splitter.h"

#include "console/theme/theme.h"

#include <QEvent>
#include <QPainter>

namespace cuevane {

namespace {
class LineHandle : public QSplitterHandle {
public:
    LineHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor line = underMouse() ? Theme::current().primary : Theme::current().outline;
        // A horizontal splitter sets its panels side by side, so its handle needs a vertical line:
        // at width 7 it sits at x = 3.
        if (orientation() == Qt::Horizontal) p.fillRect(width() / 2, 0, 1, height(), line);
        else p.fillRect(0, height() / 2, width(), 1, line);
    }
    bool event(QEvent* e) override {
        // The colour depends on underMouse(), so entering and leaving must each ask for a repaint.
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) update();
        return QSplitterHandle::event(e);
    }
};
}  // namespace

LineSplitter::LineSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setHandleWidth(7);
    setChildrenCollapsible(false);
}

// QSplitter calls this itself when it needs a handle; the splitter, as parent, owns the result.
QSplitterHandle* LineSplitter::createHandle() { return new LineHandle(orientation(), this); }

}  // namespace cuevane
