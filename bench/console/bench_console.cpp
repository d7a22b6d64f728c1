// The console as the operator runs it: time from process start to the first frame of the window, resident
// memory after start, and CPU use while a timer runs with no viewer connected.
// Usage: bench_console [seconds of running timer, default 60]
#include "app_delegate.h"
#include "console/main.h"
#include "core/support/log.h"
#include "main_window.h"
#include "net_client.h"
#include "show/state/provider_container.h"
#include "show/state/room_state_provider.h"
#include "test_environment.h"

#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace cuevane;

namespace {

// Seconds since boot at which this process started, and now.
double processStartSeconds() {
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // The command name stands in parentheses and may itself hold spaces or a ')', so splitting
    // starts two characters after the last ')'.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // With the first two fields cut off, index 19 is field 22, the start time in clock ticks since
    // boot. At 100 ticks a second, 2200 ticks are 22 s.
    return fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
}
double uptimeSeconds() {
    timespec ts{};
    // This clock counts from boot, suspended time included, as the start time in /proc does, so
    // the two can be subtracted.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
double cpuSeconds() {
    // User and system time of the whole process, all threads together.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

class FirstFrame : public QObject {
public:
    double at = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // Zero means no paint seen yet, so later paints leave the time alone. It is taken as the
        // paint event is delivered, before the widget draws.
        if (event->type() == QEvent::Paint && at == 0) at = uptimeSeconds();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double started = processStartSeconds();
    test::isolateUserDirectories();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    setLogToStdout(false);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    FirstFrame frame;
    // Installed before the window exists, so its first paint can't be missed.
    app.installEventFilter(&frame);
    AppDelegate delegate(app);
    MainWindow window;
    while (frame.at == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Otherwise every later event would still pass through the filter and add to the CPU figure.
    app.removeEventFilter(&frame);
    std::printf("start to first frame: %.0f ms\n", (frame.at - started) * 1000);

    QTimer::singleShot(2000, [&] {
        std::printf("resident memory after start: %.1f MB\n", test::residentKb() / 1024.0);
        auto* root = window.findChild<CuevaneApp*>();
        RoomStateNotifier& room = root->container().read(roomStateProvider);
        room.addTimer(Cuevane(QStringLiteral("Mesure"), 3600000, {.speaker = QStringLiteral("Banc")}));
        room.selectTimer(room.state().timers()[0].id());
        room.start();
        // Read after the timer has started, so adding and selecting it isn't counted.
        const double cpu0 = cpuSeconds(), wall0 = uptimeSeconds();
        // cpu0 and wall0 are copied because the outer lambda has returned by the time this one
        // runs; the rest belongs to main, which is still inside exec().
        QTimer::singleShot(seconds * 1000, [&, cpu0, wall0] {
            const double cpu = cpuSeconds() - cpu0, wall = uptimeSeconds() - wall0;
            // 0.6 s of CPU over 60 s prints as 1.00 %; with several busy threads it can pass 100.
            std::printf("CPU with a running timer, no viewer: %.2f %% of one core over %.0f s\n", cpu / wall * 100, wall);
            std::printf("resident memory at the end: %.1f MB\n", test::residentKb() / 1024.0);
            QApplication::quit();
        });
    });
    return QApplication::exec();
}
