#pragma once

#include <QSplitter>

namespace cuevane {

// A splitter whose handle is drawn as the theme's thin line between two panels, in a handle wide enough to
// take with the mouse.
class LineSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit LineSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    QSplitterHandle* createHandle() override;
};

}  // namespace cuevane
