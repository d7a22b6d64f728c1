#pragma once

#include "models/cuevane.h"

#include <QFrame>
#include <functional>

namespace cuevane {

// One row of the rundown. It holds no state and performs nothing itself: it runs the actions it is given.
class TimerListItem : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onTap;
        std::function<void()> onStart;
        std::function<void()> onEdit;
        std::function<void()> onDelete;
    };
    TimerListItem(const Cuevane& timer, bool isCurrent, Actions actions, QWidget* parent = nullptr);

    const QString& timerId() const { return id_; }
    bool isCurrent() const { return isCurrent_; }
    static QString _formatDuration(int64_t ms);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString id_;
    bool isCurrent_;
    Actions actions_;
};

}  // namespace cuevane
