/*
 * Refuses repeated actions by means of a flag that tryTake() sets and a single-shot timer clears.
 */
#include "console/common/busy_lock.h"

#include <QTimer>

namespace cuevane {

BusyLock::BusyLock(int ms, QObject* owner) : QObject(owner), ms_(ms) {}

bool BusyLock::tryTake() {
    // A refused call does not lengthen the wait.
    if (busy_) return false;
    busy_ = true;
    emit changed(true);
    QTimer::singleShot(ms_, this, [this] {
        busy_ = false;
        emit changed(false);
    });
    return true;
}

}  // namespace cuevane
