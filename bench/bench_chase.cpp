// The timecode chase: from an ArtTimeCode datagram that crosses a cue, sent on loopback, to the state that
// starts the cued timer being committed (the moment the viewers' server is handed it). Real sockets, the
// real ingestor, chase and controller. Usage: bench_chase [CUES] (default 300). Binds the Art-Net port: run
// it where it is free (tests/support/in_private_network.sh, or a machine without a lighting node).
#include "core/support/log.h"
#include "room_fixture.h"
#include "timecode/timecode_chase.h"
#include "timecode/timecode_ingestor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace cuevane;
using namespace cuevane::test;

namespace {

QByteArray artTimeCode(int hours, int minutes, int seconds, int frames) {
    QByteArray p("Art-Net\0\0\x97\0\x0e\0\0", 14);
    p.append(char(frames)).append(char(seconds)).append(char(minutes)).append(char(hours)).append(char(1));  // EBU 25
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    QApplication app(argc, argv);
    setLogToStdout(false);
    const int cues = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;

    RoomFixture room;
    Cuevane::Options cue;
    cue.timecodeCue = parseTimecodeLabel(QStringLiteral("01:00:00:00"));
    room.notifier->replaceAllTimers({Cuevane("Ouverture", 600000, cue)});
    SystemClock clock;
    TimeCodeIngestor ingestor(clock);
    TimecodeChase chase(ingestor, *room.notifier, nullptr);
    chase.setEnabled(true);
    ingestor.configureProtocols(true, "any", false, false);
    ingestor.startListening();
    if (ingestor.openPorts().isEmpty()) {
        std::printf("the Art-Net port is taken here: no figure\n");
        return 0;
    }
    QElapsedTimer since;
    std::vector<double> delays;
    bool waiting = false;
    QObject::connect(room.notifier.get(), &RoomStateNotifier::committed, [&](const RoomStatePtr&, const RoomStatePtr&) {
        if (waiting) delays.push_back(double(since.nsecsElapsed()) / 1e6);
        waiting = false;
    });
    QUdpSocket socket;
    const QByteArray before = artTimeCode(0, 59, 59, 24), at = artTimeCode(1, 0, 0, 0);
    for (int i = 0; i < cues; ++i) {
        socket.writeDatagram(before, QHostAddress::LocalHost, 6454);  // before the cue (a locate back: nothing)
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 5) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        waiting = true;
        since.start();
        socket.writeDatagram(at, QHostAddress::LocalHost, 6454);
        while (waiting && since.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("no cue fired\n");
        return 1;
    }
    auto at_ = [&](double q) { return delays[size_t(q * double(delays.size() - 1))]; };
    std::printf("datagram crossing a cue -> state committed, %zu cues: median %.3f ms, p95 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                delays.size(), at_(0.5), at_(0.95), at_(0.99), delays.back());
    return 0;
}
