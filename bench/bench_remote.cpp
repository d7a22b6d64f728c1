// Remote control under load: button panels send 1 000 HTTP control requests a second (add?ms=1000 on a
// paused timer, over keep-alive connections) for SECONDS while a viewer follows on the WebSocket. Reports the
// GUI thread's time per queued command (each command is one queued call: its longest and 99th percentile),
// the GUI thread's share of one core, the longest gap of a 5 ms heartbeat timer, and whether the viewer saw
// the remaining time only grow. Usage: bench_remote [SECONDS] (default 10).
#include "core/support/json.h"
#include "core/support/log.h"
#include "net_client.h"
#include "platform/preferences.h"
#include "remote/remote_control_service.h"
#include "room_fixture.h"
#include "server/server_provider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

using namespace cuevane;
using namespace cuevane::test;

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Times every queued call the GUI thread carries out: the control commands arrive as such calls.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::MetaCall || !recording) return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuSeconds();
        const bool handled = QApplication::notify(receiver, event);
        callsUs.push_back(double(t.nsecsElapsed()) / 1e3);
        cpuUs.push_back((threadCpuSeconds() - cpu) * 1e6);
        return handled;
    }
    bool recording = false;
    std::vector<double> callsUs, cpuUs;  // wall time (preemption included) and the thread's own CPU time
};

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    TimedApplication app(argc, argv);
    setLogToStdout(false);  // one log line per command; the writer has its own thread
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    RoomFixture room;
    ServerNotifier servers(*room.notifier, *room.platform.clock, &room.platform.registry.get<StandardDirectories>());
    servers.setViewersPerAddress(100000);  // every viewer of the benchmark comes from 127.0.0.1
    RemoteControlService remote(*room.notifier, servers, room.platform.registry.get<Preferences>());
    {
        QUdpSocket probe;  // a free OSC port: the bench drives HTTP only
        probe.bind(QHostAddress::LocalHost, 0);
        remote.setOscPort(probe.localPort());
    }
    CuevaneServer& server = servers.createServer(0);
    server.start();
    const QString first = room.addTimers({60000}).front();
    room.notifier->selectTimer(first);
    remote.setEnabled(true);
    const QByteArray header = "X-Cuevane-Key: " + remote.settings().key.toUtf8() + "\r\n";
    const int port = server.port();

    // The viewer: every state it receives must hold at least the remaining time of the one before.
    std::atomic<bool> stop{false};
    std::atomic<long> viewerMessages{0}, outOfOrder{0};
    std::atomic<bool> viewerReady{false};
    std::thread viewer([&] {
        WsClient ws(port);
        int64_t last = -1;
        viewerReady = true;
        while (!stop) {
            const auto m = ws.nextMessage(200);
            if (!m) {
                if (ws.waitClosed(0)) break;
                continue;
            }
            const Json j = parseJson(m->toStdString());
            const int64_t remaining = j["data"]["transport"]["remaining_ms"].get<int64_t>();
            if (remaining < last) ++outOfOrder;
            last = remaining;
            ++viewerMessages;
        }
    });
    while (!viewerReady) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // Four panels at 250 requests a second each.
    constexpr int panels = 4;
    std::atomic<long> answered{0}, failed{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int p = 0; p < panels; ++p)
        senders.emplace_back([&] {
            HttpConnection c(port);
            auto next = std::chrono::steady_clock::now();
            while (!stop) {
                const auto reply = c.request("POST", "/api/control/add?ms=1000", header);
                if (reply && reply->status == 200) ++answered;
                else ++failed;
                next += std::chrono::microseconds(1000 * panels);
                std::this_thread::sleep_until(next);
            }
            ++finished;
        });

    double maxGapMs = 0;
    QElapsedTimer beat;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        maxGapMs = std::max(maxGapMs, double(beat.nsecsElapsed()) / 1e6);
        beat.restart();
    });
    app.recording = true;
    const double cpuBefore = threadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    beat.start();
    heartbeat.start(5);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    app.recording = false;
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    stop = true;
    // The senders wait for answers the GUI thread gives: keep it turning until they are gone.
    while (finished < panels) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto& s : senders) s.join();
    viewer.join();

    const auto p99AndMax = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? std::pair{0.0, 0.0} : std::pair{v[size_t(double(v.size() - 1) * 0.99)], v.back()};
    };
    const auto [p99, longest] = p99AndMax(app.callsUs);
    const auto [cpuP99, cpuLongest] = p99AndMax(app.cpuUs);
    std::printf("%d s at %d requests/s over %d connections: %ld answered 200, %ld failed\n", seconds, 1000, panels,
                answered.load(), failed.load());
    std::printf(
        "GUI thread per queued call (%zu calls): wall p99 %.0f µs, longest %.0f µs; CPU p99 %.0f µs, "
        "longest %.0f µs; %.1f %% of one core\n",
        app.callsUs.size(), p99, longest, cpuP99, cpuLongest, 100.0 * cpu / wall);
    std::printf("5 ms heartbeat: longest gap %.1f ms\n", maxGapMs);
    std::printf("viewer: %ld states, %ld out of order; final remaining %lld ms (expected %lld)\n", viewerMessages.load(),
                outOfOrder.load(), static_cast<long long>(room.state().transport().remainingMs()),
                static_cast<long long>(60000 + 1000 * answered.load()));
    remote.dispose();
    return 0;
}
