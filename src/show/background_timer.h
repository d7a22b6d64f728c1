#pragma once

#include <functional>

namespace cuevane {

// A second once-a-second check beside the controller's own tick, plus a request to the platform's
// "background_timer" channel, which has no native side here: the call fails and the app's timers carry on.
class BackgroundTimerService {
public:
    static void startBackgroundTimer(std::function<void()> action);
    static void stopBackgroundTimer();
    static bool isRunning();
};

}  // namespace cuevane
