#pragma once

#include <QObject>

namespace cuevane {

// Lets one action through, then refuses every other for a fixed time. The release is tied to the owner:
// a panel removed during the wait is not touched afterwards.
class BusyLock : public QObject {
    Q_OBJECT
public:
    BusyLock(int ms, QObject* owner);
    bool isBusy() const { return busy_; }
    // False when busy; otherwise takes the lock (changed(true)) and releases it after the time.
    bool tryTake();

signals:
    void changed(bool busy);

private:
    int ms_;
    bool busy_ = false;
};

}  // namespace cuevane
