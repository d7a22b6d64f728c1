/*
 * Checks from a repeating timer whether the server has to be started, and starts it at most once
 * per sequence. Each tick reads the setting and the server status; when a start is due, the timer
 * ends and _startServer() is queued on the event loop. That method asks the server again, starts
 * it and writes the outcome to the server status. The container is captured by reference, so it
 * must outlive the owner given to initialize().
 */
#include "console/auto_start_service.h"

#include "core/support/log.h"
#include "server/server_provider.h"
#include "show/state/app_settings_provider.h"
#include "show/state/provider_container.h"

#include <QTimer>

namespace cuevane {

namespace {
const QString kRule = QString(47, QChar(0x2550));
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
// With a tick each 500 ms, ten attempts end the sequence about 5 seconds after it began.
constexpr int kAttempts = 10;
}  // namespace

// The returned timer deletes itself when the sequence ends, possibly long before the owner does,
// so a caller must not keep using the bare pointer.
QObject* AutoStartService::initialize(ProviderContainer& ref, QObject* owner) {
    auto* timer = new QTimer(owner);
    timer->setInterval(500);
    // Shared rather than local, since the count has to survive this function and go on from tick
    // to tick.
    auto attempt = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [&ref, timer, attempt] {
        // Counted before the try block, so that a tick that throws uses up an attempt too and the
        // sequence still ends.
        const int n = ++*attempt;
        try {
            // Both values are read anew at each tick: a setting turned on 1.2 s after the
            // beginning is seen by the third tick, at 1.5 s.
            const bool enabled = ref.read(appSettingsProvider).state().autoStartServer();
            const bool running = ref.read(serverStatusProvider).value();
            if (n == 1) {
                log(QString());
                log(kRule);
                log(QStringLiteral("AutoStartService: Verification au demarrage"));
                log(kRule);
            }
            log(QStringLiteral("  Tentative %1/%2:").arg(n).arg(kAttempts));
            log("    - Auto-demarrage active: " + flag(enabled));
            log("    - Serveur en cours: " + flag(running));
            if (enabled && !running) {
                log(QStringLiteral("    -> Lancement du serveur..."));
                log(kRule);
                log(QString());
                timer->stop();
                // Deferred because this code runs inside the timer's own signal. The start below
                // is bound to the timer's parent, as one bound to the timer could be lost with it.
                timer->deleteLater();
                // Begun, not waited for: the start reports through the server status.
                QTimer::singleShot(0, timer->parent(), [&ref] { _startServer(ref); });
                return;
            }
            if (n >= kAttempts) {
                if (enabled) {
                    log(QStringLiteral("    -> ATTENTION: Auto-demarrage active mais serveur ne demarre pas!"));
                    log(QStringLiteral("    -> Verifier les logs du serveur"));
                } else {
                    log(QStringLiteral("    -> Auto-demarrage desactive, pas de demarrage"));
                }
                log(kRule);
                log(QString());
                timer->stop();
                timer->deleteLater();
            }
        } catch (const std::exception& e) {
            log("    -> Erreur: " + QString::fromUtf8(e.what()));
            // A failed check is tried again at the next tick; the last one has to end the sequence
            // here, as the exception skipped the ending above.
            if (n >= kAttempts) {
                log(kRule);
                log(QString());
                timer->stop();
                timer->deleteLater();
            }
        }
    });
    timer->start();
    return timer;
}

void AutoStartService::_startServer(ProviderContainer& ref) {
    try {
        log(QStringLiteral("_startServer: Debut du demarrage..."));
        CuevaneServer& server = ref.read(serverProvider).state();
        log("_startServer: Server instance obtenue, isRunning = " + flag(server.isRunning()));
        // The start was queued, so the server may have been started by other means since the
        // check.
        if (server.isRunning()) {
            log(QStringLiteral("_startServer: Serveur deja en cours"));
            return;
        }
        log(QStringLiteral("_startServer: Appel de server.start()..."));
        server.start();
        // Success is judged by the server's own state after the call, and a false result is
        // written to the status as well.
        const bool running = server.isRunning();
        log("_startServer: server.start() termine, isRunning = " + flag(running));
        ref.read(serverStatusProvider).set(running);
        log(QStringLiteral("_startServer: serverStatusProvider mis a jour"));
        log(QString());
        log(running ? QStringLiteral("✓✓✓ SERVEUR DEMARRE AUTOMATIQUEMENT AVEC SUCCES ✓✓✓")
                    : QStringLiteral("XXX ERREUR: server.start() termine mais isRunning = false XXX"));
        log(QString());
    } catch (const std::exception& e) {
        log(QString());
        log(QStringLiteral("XXX ERREUR lors du demarrage automatique du serveur XXX"));
        log("Erreur: " + QString::fromUtf8(e.what()));
        log(QStringLiteral("Stack: (pile d'appels non disponible)"));
        log(QString());
    }
}

}  // namespace cuevane
