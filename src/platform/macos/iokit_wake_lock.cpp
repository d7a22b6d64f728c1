/*
 * Holds one IOKit assertion that stops the display from sleeping when the user is idle, from
 * enable() until the object is destroyed.
 */
#ifdef __APPLE__

#include "platform/macos/iokit_wake_lock.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

namespace cuevane {

void IOKitWakeLock::enable() {
    if (assertion_ != 0) return;
    IOPMAssertionID id = 0;
    const IOReturn result = IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleDisplaySleep, kIOPMAssertionLevelOn,
                                                        CFSTR("Cuevane : spectacle en cours"), &id);
    // The id is stored only on success, so after a refusal enabled() stays false and the
    // destructor releases nothing.
    if (result != kIOReturnSuccess) throw PlatformError("assertion d'alimentation refusée");
    assertion_ = id;
}

IOKitWakeLock::~IOKitWakeLock() {
    if (assertion_ != 0) IOPMAssertionRelease(assertion_);
}

}  // namespace cuevane

#endif
