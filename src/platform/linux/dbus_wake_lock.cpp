/*
 * Asks the desktop's screen-saver service over D-Bus to stay inactive, and keeps the cookie it
 * returns as the sign that the request was granted.
 */
#include "platform/linux/dbus_wake_lock.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace cuevane {

void DbusWakeLock::enable() {
    // A second call would otherwise add another inhibition. Failures below throw before the cookie
    // is set, so enable() can be tried again.
    if (cookie_ != 0) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) throw PlatformError("pas de bus de session D-Bus");
    QDBusInterface screenSaver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                               QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    if (!screenSaver.isValid()) throw PlatformError("service d'économiseur d'écran introuvable");
    const QDBusReply<unsigned> reply =
        screenSaver.call(QStringLiteral("Inhibit"), QStringLiteral("Cuevane"), QStringLiteral("Minuteur de spectacle en cours"));
    if (!reply.isValid()) throw PlatformError(reply.error().message().toStdString());
    cookie_ = reply.value();
}

}  // namespace cuevane
