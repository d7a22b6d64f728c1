/*
 * Turns Unix quit signals into calls on the Qt event loop. The signal handler only writes one byte
 * to a socket pair; a notifier on the other end wakes the event loop, which reads the bytes and
 * calls the stored callback. The sockets, callback and notifier are set up before the handlers are
 * installed, since a signal may arrive at once.
 */
#include "platform/quit_signals.h"

#include "core/support/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

namespace cuevane {

#if defined(Q_OS_UNIX)
namespace {
// Global because a signal handler receives only the signal number. The handler writes to end 1,
// the event loop reads from end 0.
int pipeEnds[2] = {-1, -1};
// Also marks whether setup was done: it stays null after a failed socketpair(), so a later call
// tries again.
std::function<void(const QString&)>* callback = nullptr;

// Only async-signal-safe calls: the byte says which signal; the next one of its kind is not caught.
void onSignal(int number) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    (void)::signal(number, SIG_DFL);
    errno = saved;
}

QString nameOf(int number) {
    switch (number) {
        case SIGTERM: return QStringLiteral("SIGTERM");
        case SIGINT: return QStringLiteral("SIGINT");
        case SIGHUP: return QStringLiteral("SIGHUP");
        default: return QStringLiteral("signal %1").arg(number);
    }
}
}  // namespace

void watchQuitSignals(std::function<void(const QString&)> onQuit) {
    if (callback) {
        *callback = std::move(onQuit);
        return;
    }
    // Non-blocking, so that a full socket cannot stall the handler; close-on-exec keeps both ends
    // out of launched programs.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        log(QStringLiteral("Signaux de fin non surveillés: paire de sockets impossible"));
        return;
    }
    callback = new std::function<void(const QString&)>(std::move(onQuit));
    // Lives as long as the application object; the handlers write to a socket that then stays open.
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        const ssize_t n = ::read(pipeEnds[0], bytes, sizeof bytes);
        // Signals that arrived together give one call each; a failed read gives -1 and no call.
        for (ssize_t i = 0; i < n; ++i)
            if (*callback) (*callback)(nameOf(bytes[i]));
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted system calls resume where the system supports it, instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}
#else
void watchQuitSignals(std::function<void(const QString&)>) {}
#endif

}  // namespace cuevane
