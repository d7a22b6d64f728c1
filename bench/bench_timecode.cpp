// Timecode input: decode time per datagram for each protocol, then the GUI thread's CPU while 1 000
// datagrams a second arrive on real sockets (half Art-Net, half RTP-MIDI quarter frames) with an observer
// subscribed, as the panel is. Usage: bench_timecode [SECONDS] (default 10). Binds the fixed timecode
// ports: run it where they are free (scripts/in_private_network.sh, or a machine without a lighting node).
#include "core/support/log.h"
#include "platform/clock.h"
#include "timecode/artnet_decoder.h"
#include "timecode/mtc_assembler.h"
#include "timecode/prodjlink_decoder.h"
#include "timecode/rtpmidi_decoder.h"
#include "timecode/timecode_ingestor.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace cuevane;

namespace {

// CPU time of the calling thread alone, so both readings of a pair must come from the same thread;
// the sender thread's work is then left out.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Times a plain loop of calls and divides by the count, so the figure also holds the call through
// the lambda and the destruction of each result. Summing the readings gives every result a use,
// which keeps the calls from being optimised away.
template <class F>
double nanosecondsPer(F&& decode, int iterations = 1'000'000) {
    const auto start = std::chrono::steady_clock::now();
    size_t sink = 0;
    for (int i = 0; i < iterations; ++i) sink += decode(i).readings.size();
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (sink == 0) std::printf("(nothing decoded)\n");
    return ns / iterations;
}

// The length is given because the zero bytes inside would end a plain C string early.
QByteArray artNet() { return QByteArray("Art-Net\0\0\x97\0\x0e\0\0\x0a\x1e\x2d\x01\x01", 19); }
// The last byte carries the piece number in its high four bits and a value in the low four: i = 5
// gives 0x55. The value stays below 10, so it can't spill into the piece number.
QByteArray rtpQuarterFrame(int i) {
    QByteArray d("\x80\x61\0\1\0\0\0\0\0\0\0\1\x02\xF1", 14);
    return d + char(((i % 8) << 4) | (i % 10));
}
// Writes the time big-endian at offset 0x28, then pads with zeros to 0x3c bytes. 3665480 (1 h 1
// min 5.48 s) becomes 00 37 EE 48.
QByteArray position(uint32_t ms) {
    QByteArray p = QByteArray("Qspt1WmJOL\x0b", 11).leftJustified(0x28, '\0');
    p.append(char(ms >> 24)).append(char(ms >> 16)).append(char(ms >> 8)).append(char(ms));
    return p.leftJustified(0x3c, '\0');
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setLogToStdout(false);  // 500 log lines a second from the quarter frames; their cost is the writer's
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const QString sender = QStringLiteral("192.168.1.20");

    const QByteArray art = artNet(), pos = position(3665480);
    // Built beforehand so that making the datagrams isn't timed.
    QByteArray rtp[8];
    for (int i = 0; i < 8; ++i) rtp[i] = rtpQuarterFrame(i);
    MtcAssembler mtc;
    std::printf("decode, per datagram (reading and log texts included):\n");
    std::printf("  Art-Net          %7.0f ns\n", nanosecondsPer([&](int) { return decodeArtNet(art, sender, 1); }));
    std::printf("  Pro DJ Link      %7.0f ns\n", nanosecondsPer([&](int) { return decodeProDjLink(pos, sender, 1); }));
    std::printf("  RTP-MIDI (MTC)   %7.0f ns\n",
                nanosecondsPer([&](int i) { return decodeRtpMidi(rtp[i % 8], sender, sender, 1, mtc); }));
    // Leaves out the assembler but still builds one reading per datagram, so the sum in
    // nanosecondsPer doesn't stay at zero.
    std::printf("  parse only, RTP  %7.0f ns\n", nanosecondsPer([&](int i) {
                    DecodeOutput out;
                    if (parseRtpMidi(rtp[i % 8]).isEmpty()) return out;
                    out.readings.append(TimeCodeSignal(TimeCodeType::rtpMidi, {}, FrameRate::fps25, false, {}, 0));
                    return out;
                }));

    SystemClock clock;
    TimeCodeIngestor ingestor(clock);
    ingestor.configureProtocols(true, "any", false, true);
    ingestor.startListening();
    if (ingestor.openPorts().size() < 2) {
        std::printf("the timecode ports are taken here: no load figure\n");
        return 0;
    }
    std::atomic<long> received{0};
    // Connected without a receiver object, the lambda runs in whichever thread emits, hence the
    // atomic counter.
    QObject::connect(&ingestor, &TimeCodeIngestor::timeCodeStream, [&](const TimeCodeSignal&) { ++received; });

    std::atomic<bool> stop{false};
    std::thread senderThread([&] {
        // Created inside the thread that uses it, as Qt requires of sockets.
        QUdpSocket socket;
        auto next = std::chrono::steady_clock::now();
        for (long i = 0; !stop; ++i) {
            // Odd turns send Art-Net, even ones the next quarter frame: i = 0, 2, 4 take rtp[0],
            // rtp[1], rtp[2], and i = 16 starts again at rtp[0].
            socket.writeDatagram(i % 2 ? art : rtp[(i / 2) % 8], QHostAddress::LocalHost, i % 2 ? 6454 : 5004);
            // Counted from the previous deadline, not from now, so a late wake-up is caught up and
            // the average rate holds.
            next += std::chrono::microseconds(1000);
            std::this_thread::sleep_until(next);
        }
    });
    const double cpuBefore = threadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    // Both clocks are read before the join, so waiting for the sender isn't measured.
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    stop = true;
    // The thread reads art, rtp and stop by reference, so it must end before they go out of scope.
    senderThread.join();
    std::printf("1 000 datagrams/s for %d s: %ld readings delivered, GUI thread %.2f %% of one core\n", seconds, received.load(),
                100.0 * cpu / wall);
    return 0;
}
