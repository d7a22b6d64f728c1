/*
 * Calls a given action once a second from a QTimer and also asks a platform channel for the same
 * 1000 ms beat. The file-level flag and timer are shared by the static methods, so there is one
 * timer per process, whichever caller starts it. QTimer fires through the event loop of the thread
 * that starts it.
 */
#include "show/background_timer.h"
#include "core/support/json.h"

#include "core/support/log.h"
#include "platform/method_channel.h"

#include <QTimer>
#include <memory>

namespace cuevane {

namespace {
bool running = false;
std::unique_ptr<QTimer> timer;
const MethodChannel& channel() {
    static const MethodChannel c(QStringLiteral("background_timer"));
    return c;
}
}  // namespace

void BackgroundTimerService::startBackgroundTimer(std::function<void()> action) {
    // A second start keeps the first action and drops the new one; stop first to replace it.
    if (running) return;
    running = true;
    timer = std::make_unique<QTimer>();
    timer->setInterval(1000);
    QObject::connect(timer.get(), &QTimer::timeout, [action = std::move(action)] { action(); });
    timer->start();
    try {
        Json args = Json::object();
        args["intervalMs"] = 1000;
        channel().invokeMethod(QStringLiteral("startBackgroundTimer"), args);
    } catch (const std::exception& e) {
        // The QTimer is already running here, so a failed channel call costs only this log line.
        log(QStringLiteral("BackgroundTimerService: plug-in de minuterie en arrière-plan indisponible, "
                           "utilisation de la minuterie de l'application (") +
            QString::fromUtf8(e.what()) + ")");
    }
}

void BackgroundTimerService::stopBackgroundTimer() {
    if (!running) return;
    running = false;
    timer.reset();
    try {
        channel().invokeMethod(QStringLiteral("stopBackgroundTimer"));
    } catch (const std::exception&) {
        // Nothing depends on the native side.
    }
}

bool BackgroundTimerService::isRunning() { return running; }

}  // namespace cuevane
