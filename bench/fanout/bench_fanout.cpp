// Fan-out of the real server: N viewers in a separate process, 50 commits through the real controller.
// Reports the time from each commit to the last viewer's receipt, beside the same figure for a bare epoll
// server sending a message of the same size, the GUI thread's time per broadcast and
// the server's memory per connected viewer, and the time to connect N viewers against a bare epoll server
// that only answers handshakes, as wall time and as the server process's CPU time. The log stays on (sent to /dev/null) so that its cost is counted.
// Usage: bench_fanout [--deflate] [N ...] (default 100 1000 10000). With --deflate the viewers offer
// permessage-deflate as browsers do: each change is compressed once for all of them, and the bare server
// sends uncompressed messages of the compressed size (the floor for the same bytes).
#include "bench_support.h"
#include "net_client.h"
#include "platform/standard_directories.h"
#include "providers/server_provider.h"
#include "room_fixture.h"
#include "services/server/deflate.h"
#include "services/server/encoded_state.h"
#include "support/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace cuevane;
using namespace cuevane::test;
using cuevane::bench::nowNs;
using cuevane::bench::processCpuMs;
using cuevane::bench::processRssKb;

namespace {

constexpr int kMessages = 50;

struct Result {
    int viewers;
    double medianMs, maxMs, loopMedianMs, guiMedianUs, guiMaxUs, kbPerViewer, connectMs, connectCpuMs;
    size_t messageBytes;
};

struct Connect {
    double wallMs = -1, cpuMs = -1;
};

double selfCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Time the clients took to connect `viewers` viewers to a bare server, and the server's CPU meanwhile.
Connect bareConnect(int viewers, const QString& dir) {
    QProcess bare;
    bare.start(dir + "/bare_server", {});
    bare.waitForReadyRead(5000);
    const int port = bare.readLine().trimmed().toInt();
    QProcess clients;
    clients.start(dir + "/fanout_clients", {QString::number(port), QString::number(viewers), "0"});
    const double cpuBefore = processCpuMs(bare.processId());
    clients.waitForFinished(120000);
    Connect result;
    result.cpuMs = processCpuMs(bare.processId()) - cpuBefore;
    for (const QByteArray& line : clients.readAllStandardOutput().split('\n'))
        if (line.startsWith("READY ")) result.wallMs = line.mid(6).toDouble();
    bare.kill();
    bare.waitForFinished();
    return result;
}

// The bare server's fan-out of messages of the same size, paced like the real server's: the time from the
// command to the last viewer's receipt, median and max.
std::pair<double, double> bareFanOut(int viewers, size_t bytes, const QString& dir) {
    QProcess bare;
    bare.start(dir + "/bare_server", {});
    bare.waitForReadyRead(5000);
    const int port = bare.readLine().trimmed().toInt();
    QProcess clients;
    std::vector<long long> sent(kMessages), received(kMessages);
    int next = 0;
    auto send = [&] {
        if (next == kMessages) return;
        sent[next] = nowNs();
        bare.write(QStringLiteral("B %1 %2\n").arg(next).arg(bytes).toLatin1());
        ++next;
    };
    QEventLoop loop;
    QObject::connect(&clients, &QProcess::readyReadStandardOutput, [&] {
        while (clients.canReadLine()) {
            const QByteArray line = clients.readLine().trimmed();
            if (line.startsWith("READY")) QTimer::singleShot(200, &clients, send);
            else if (line.startsWith("C ")) QTimer::singleShot(20, &clients, send);
            else if (line.startsWith("R ")) received[line.split(' ')[1].toInt()] = line.split(' ')[2].toLongLong();
        }
    });
    QObject::connect(&clients, &QProcess::finished, &loop, &QEventLoop::quit);
    clients.start(dir + "/fanout_clients", {QString::number(port), QString::number(viewers), QString::number(kMessages)});
    loop.exec();
    bare.kill();
    bare.waitForFinished();
    std::vector<double> latency;
    for (int i = 0; i < kMessages; ++i) latency.push_back((received[i] - sent[i]) / 1e6);
    std::sort(latency.begin(), latency.end());
    return {latency[kMessages / 2], latency.back()};
}

Result run(int viewers, const QString& clientsPath, bool deflate) {
    RoomFixture room;
    room.addTimers({300000, 600000, 900000, 300000, 300000, 600000, 1200000, 300000, 600000, 300000});
    room.notifier->selectTimer(room.state().timers()[0].id());
    room.notifier->start();
    ServerNotifier servers(*room.notifier, *room.platform.clock, &room.platform.registry.get<StandardDirectories>());
    servers.setViewersPerAddress(100000);  // every viewer of the benchmark comes from 127.0.0.1
    CuevaneServer& server = servers.createServer(0);
    server.start();
    QCoreApplication::processEvents();
    const long before = residentKb();

    QProcess clients;
    clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    std::vector<long long> committed(kMessages), gui(kMessages), received(kMessages), sendLoop(kMessages);
    long idleKb = 0;
    double connectMs = 0;
    double connectCpuMs = 0;
    double cpuAtStart = 0;
    QEventLoop loop;
    int next = 0;
    // One change at a time: the next commit waits until every viewer has the previous one, so each
    // figure is one broadcast's own.
    auto commit = [&] {
        if (next == kMessages) return;
        room.clock().advanceMs(10);  // the fake clock keeps the countdown moving without time passing
        const long long t0 = nowNs();
        room.notifier->showMessage(QStringLiteral("m%1").arg(next), MessageColor::green);
        const long long t1 = nowNs();
        committed[next] = t0;
        gui[next] = t1 - t0;
        ++next;
    };
    QObject::connect(&clients, &QProcess::readyReadStandardOutput, [&] {
        while (clients.canReadLine()) {
            const QByteArray line = clients.readLine().trimmed();
            if (line.startsWith("READY")) {
                connectMs = line.mid(6).toDouble();
                connectCpuMs = selfCpuMs() - cpuAtStart;
                QTest::qWait(200);
                idleKb = residentKb() - before;
                commit();
            } else if (line.startsWith("C ")) {
                sendLoop[line.split(' ')[1].toInt()] = server.lastBroadcastDurationUs();
                QTimer::singleShot(20, &clients, commit);
            } else if (line.startsWith("R ")) {
                const auto parts = line.split(' ');
                received[parts[1].toInt()] = parts[2].toLongLong();
            }
        }
    });
    QObject::connect(&clients, &QProcess::finished, &loop, &QEventLoop::quit);
    cpuAtStart = selfCpuMs();
    QStringList arguments{QString::number(server.port()), QString::number(viewers), QString::number(kMessages)};
    if (deflate) arguments << QStringLiteral("deflate");
    clients.start(clientsPath, arguments);
    loop.exec();

    std::vector<double> latency, guiUs, loopMs;
    for (int i = 0; i < kMessages; ++i) {
        latency.push_back((received[i] - committed[i]) / 1e6);
        guiUs.push_back(gui[i] / 1e3);
        loopMs.push_back(sendLoop[i] / 1e3);
    }
    std::sort(latency.begin(), latency.end());
    std::sort(guiUs.begin(), guiUs.end());
    std::sort(loopMs.begin(), loopMs.end());
    const std::string text = EncodedState(room.state()).envelope(0);
    const size_t bytes = deflate ? wsdeflate::compress(text).size() : text.size();
    server.stop();
    return {viewers, latency[kMessages / 2], latency.back(), loopMs[kMessages / 2], guiUs[kMessages / 2], guiUs.back(),
            double(idleKb) / viewers, connectMs, connectCpuMs, bytes};
}

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    const int results = dup(STDOUT_FILENO);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    if (qEnvironmentVariableIsSet("NOLOG")) setLogToStdout(false);
    FILE* out = fdopen(results, "w");
    const QString clientsPath = QCoreApplication::applicationDirPath() + "/fanout_clients";
    QList<int> counts;
    bool deflate = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--deflate") == 0) deflate = true;
        else counts << QString::fromLatin1(argv[i]).toInt();
    }
    if (counts.isEmpty()) counts = {100, 1000, 10000};
    std::fprintf(out, "%8s %12s %10s %11s %10s %15s %13s %13s %14s %13s %10s %13s %10s\n", "viewers", "median (ms)",
                 "max (ms)", "bare (ms)", "max (ms)", "send loop (ms)", "GUI med (us)", "GUI max (us)",
                 "KB per viewer", "connect (ms)", "CPU (ms)", "bare (ms)", "CPU (ms)");
    for (int n : counts) {
        const Result r = run(n, clientsPath, deflate);
        const Connect bare = bareConnect(n, QCoreApplication::applicationDirPath());
        const auto [bareMedian, bareMax] = bareFanOut(n, r.messageBytes, QCoreApplication::applicationDirPath());
        std::fprintf(out, "%8d %12.2f %10.2f %11.2f %10.2f %15.2f %13.1f %13.1f %14.1f %13.1f %10.1f %13.1f %10.1f\n",
                     r.viewers, r.medianMs, r.maxMs, bareMedian, bareMax, r.loopMedianMs, r.guiMedianUs, r.guiMaxUs,
                     r.kbPerViewer, r.connectMs, r.connectCpuMs, bare.wallMs, bare.cpuMs);
        std::fflush(out);
    }
    return 0;
}
