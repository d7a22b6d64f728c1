#pragma once

#include <QListWidget>

namespace cuevane {

// The rundown rows. A drag asks for a move (from a row to an insertion point counted before the row is
// taken out, 0..count) and leaves the rows as they are: the list is rebuilt from the state afterwards.
class RundownList : public QListWidget {
    Q_OBJECT
public:
    explicit RundownList(QWidget* parent = nullptr);
    // The insertion point for a drop at this position of the viewport.
    int insertionPointAt(const QPoint& position) const;
    // What a drop of the current row at this position of the viewport does.
    void dropCurrentRowAt(const QPoint& position);

signals:
    void moveRequested(int from, int to);

protected:
    void dropEvent(QDropEvent* event) override;

};

}  // namespace cuevane
