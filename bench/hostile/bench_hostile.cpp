// The real server under hostile viewers, which run in a separate process (hostile_clients):
//  - 64 viewers flood pings and never read, with the control-frame limit lifted (every flooder stays) and
//    with it in force (flooders are closed and come straight back): the time from a broadcast to a quiet
//    viewer's receipt, an /api/status request and a new viewer's first state;
//  - 1 000 viewers that never read, with a 10 000-timer rundown: the server's memory per viewer, after
//    they connect and after five changes of the show.
// Usage: bench_hostile [flood] [memory] (default both).
#include "bench_support.h"
#include "core/support/json.h"
#include "core/support/log.h"
#include "net_client.h"
#include "server/network_server.h"
#include "server/pages.h"
#include "test_environment.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <limits>

using namespace cuevane;
using namespace cuevane::test;

namespace {

// Hosts the NetworkServer in this process and measures it from here, while a child process
// supplies the viewers that load it. The entry point picks the scenarios; flood and memory each
// build their own Server, start the clients against the port it got, push new states through
// broadcast and write one line of results. The Server has to exist before the clients, which need
// its port, and the clients are killed before it goes out of scope, as they never end by
// themselves.
struct Server {
    explicit Server(NetworkServer::Config config, RoomStatePtr initial = nullptr) {
        config.maxViewersPerAddress = 100000;  // every viewer here comes from 127.0.0.1
        config.pages = {viewerPage(), debugPage()};
        config.clock = platform.clock.get();
        config.initialState = initial ? initial : std::make_shared<const RoomState>(RoomState::initial(0));
        server = std::make_unique<NetworkServer>(std::move(config));
        // Port 0 lets the system choose a free port; callers read it back with port().
        server->listen(0);
        server->run({});
    }
    ~Server() {
        server->stop();
        server->join();
    }
    // Declared before the server so that it is destroyed after it: the config keeps a bare pointer
    // to this clock.
    TestPlatform platform;
    std::unique_ptr<NetworkServer> server;
};

// The variant ends up in the message text, so successive broadcasts differ: stateWith(10, 3) gives
// ten timers with values 60000 to 60009 and the message "m3".
RoomStatePtr stateWith(int timers, int variant) {
    TimerList list;
    for (int i = 0; i < timers; ++i) list.append(Cuevane(QStringLiteral("Intervention %1").arg(i), 60000 + i));
    return std::make_shared<const RoomState>(
        RoomState::initial(0).copyWith({.timers = list,
                                        .message = std::make_shared<const SpeakerMessage>(QStringLiteral("m%1").arg(variant),
                                                                                          MessageColor::green, true, false)}));
}

// Blocks until the child's first output, its READY line, for at most 60 s. The caller owns the
// process and has to kill it.
std::unique_ptr<QProcess> startClients(const QString& mode, int port, int count) {
    auto clients = std::make_unique<QProcess>();
    clients->start(QCoreApplication::applicationDirPath() + "/hostile_clients",
                   {mode, QString::number(port), QString::number(count)});
    clients->waitForReadyRead(60000);
    return clients;
}

// Takes a copy because it sorts. The index is p times the size, cut down and capped at the last
// element: with 200 samples, 0.5 reads index 100 and 1.0 gives 200, capped to 199, the maximum. No
// samples gives -1.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void flood(FILE* out, bool limitLifted) {
    NetworkServer::Config config;
    if (limitLifted) config.controlFramesPer10s = std::numeric_limits<uint64_t>::max();
    Server s(config);
    WsClient quiet(s.server->port());
    // Takes the first state off the connection, so that each later read matches a broadcast.
    quiet.nextMessage();
    auto clients = startClients(QStringLiteral("ping"), s.server->port(), 64);
    QThread::msleep(500);
    std::vector<double> states, status, first;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        s.server->broadcast(stateWith(10, i));
        // A state not received within 5 s ends the series; the count printed out of 200 then shows
        // how far it got.
        if (!quiet.nextMessage(5000)) break;
        states.push_back(double(t.nsecsElapsed()) / 1e6);
        QThread::msleep(5);
    }
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        // Connecting is inside the measured time, here and for the late viewer below.
        HttpConnection c(s.server->port());
        if (c.request("GET", "/api/status")) status.push_back(double(t.nsecsElapsed()) / 1e6);
        QElapsedTimer f;
        f.start();
        WsClient late(s.server->port());
        if (late.nextMessage(5000)) first.push_back(double(f.nsecsElapsed()) / 1e6);
    }
    clients->kill();
    clients->waitForFinished();
    std::fprintf(out,
                 "64 ping flooders, limit %-7s states p50 %.2f p99 %.2f max %.2f ms (%zu/200) | /api/status p50 %.2f "
                 "p99 %.2f ms | first state p50 %.2f p99 %.2f ms\n",
                 limitLifted ? "lifted:" : "on:", percentile(states, 0.5), percentile(states, 0.99), percentile(states, 1.0),
                 states.size(), percentile(status, 0.5), percentile(status, 0.99), percentile(first, 0.5),
                 percentile(first, 0.99));
    std::fflush(out);
}

void memory(FILE* out) {
    // Built before the baseline is read, so the state's own memory is not charged to the server.
    const RoomStatePtr big = stateWith(10000, 0);
    const long before = residentKb();
    Server s({}, big);
    auto clients = startClients(QStringLiteral("silent"), s.server->port(), 1000);
    // READY only means the handshakes were written, so this waits, up to 60 s, for the server
    // itself to count all the viewers.
    for (int i = 0; i < 600 && s.server->clientCount() < 1000; ++i) QThread::msleep(100);
    QThread::msleep(500);
    const long connected = residentKb() - before;
    // Starts at 1 because the initial state already used variant 0.
    for (int i = 1; i <= 5; ++i) {
        s.server->broadcast(stateWith(10000, i));
        QThread::msleep(300);
    }
    // Same baseline as before, so this total includes the cost of the connections.
    const long changed = residentKb() - before;
    clients->kill();
    clients->waitForFinished();
    std::fprintf(out,
                 "1000 silent viewers, 10 000-timer rundown (%zu bytes a state): %.1f KB per viewer connected "
                 "(%ld KB in all), %ld KB in all after 5 changes\n",
                 dumpCompact(big->toJson(0)).size(), double(connected) / 1000, connected, changed);
}

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    // startClients needs this object to find hostile_clients, which must sit beside this
    // executable.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    FILE* out = bench::resultsOutput();
    if (!out) return 1;
    QStringList parts;
    for (int i = 1; i < argc; ++i) parts << QString::fromLatin1(argv[i]);
    if (parts.isEmpty()) parts = {"flood", "memory"};
    if (parts.contains("flood")) {
        flood(out, true);
        flood(out, false);
    }
    if (parts.contains("memory")) memory(out);
    return 0;
}
