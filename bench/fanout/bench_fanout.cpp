// Fan-out of the real server: N viewers in a separate process, 50 commits through the real controller.
// Reports the time from each commit to the last viewer's receipt, beside the same figure for a bare epoll
// server sending a message of the same size, the GUI thread's time per broadcast and
// the server's memory per connected viewer, and the time to connect N viewers against a bare epoll server
// that only answers handshakes, as wall time and as the server process's CPU time. The log stays on (sent to
// /dev/null, or to the file BENCH_LOG names) so that its cost is counted.
// Usage: bench_fanout [--deflate | --v2 | --mixed] [--timers T] [--link] [--remote [--handover]] [--browser]
// [--messages M] [N ...] (default 100 1000 10000).
// With --deflate the viewers offer permessage-deflate as browsers do: each change is compressed once for all
// of them; with --v2 they also ask for cuevane.v2 as our pages do, and get patches; with --mixed every other
// viewer does (the others take whole states), so that a change has two forms served in alternation. The bare server sends
// uncompressed messages of the size the viewers got (the floor for the same bytes). --timers: a rundown of
// T rows with titles, speakers and notes instead of ten short ones. --link (as root, inside
// tests/support/in_private_network.sh): the viewers sit in a network namespace behind a veth pair shaped to
// 20 Mbit/s (a token bucket, as a busy hall's Wi-Fi); the bare server is not run there. --remote: each
// message is a button panel's POST /api/control/message/show, timed from the request to the last viewer
// (the hops from the network thread to the GUI thread and back included); the bare server then takes the
// same POST and sends at once, and the two are measured in turns (a post to one, then to the other, each
// once the previous has reached every viewer) so that both see the machine in the same state. Plain
// viewers on loopback only. The GUI columns stay empty. --handover adds a third server to the turns: the
// bare one passing each POST to a second thread and back before it answers (what a show owned by another
// thread than the sockets' costs at the least); its median and max follow the table's line. --browser: once
// the viewers are in, a viewer page in headless Chromium joins them (behind the link with --link, as a phone
// in the hall) and says when it shows each message; its median and max from the change follow the table's
// line.
#include "bench_support.h"
#include "core/support/log.h"
#include "net_client.h"
#include "platform/preferences.h"
#include "platform/standard_directories.h"
#include "private_link.h"
#include "remote/remote_control_service.h"
#include "room_fixture.h"
#include "server/encoded_state.h"
#include "server/server_provider.h"
#include "venue_rundown.h"

#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

using namespace cuevane;
using namespace cuevane::test;
using cuevane::bench::nowNs;
using cuevane::bench::processCpuMs;
using cuevane::bench::processRssKb;

namespace {

struct Options {
    QString asks = QStringLiteral("plain");  // what the viewers ask for: plain, deflate, v2 or mixed
    int timers = 0;  // 0: ten short timers
    bool link = false;
    int messages = 50;
    bool remote = false;  // the messages come from a button panel's POST instead of the operator
    bool handover = false;  // --remote: a bare server that hands each POST to a second thread joins the turns
    bool browser = false;
};

struct Result {
    int viewers;
    double medianMs, maxMs, loopMedianMs, guiMedianUs, guiMaxUs, kbPerViewer, connectMs, connectCpuMs;
    size_t messageBytes;
    double bareMedianMs = -1, bareMaxMs = -1;  // --remote: the bare server's, measured in turns
    double handoverMedianMs = -1, handoverMaxMs = -1;  // --handover: the bare server's with the hand-over
    double pageMedianMs = -1, pageMaxMs = -1;  // --browser: the Chromium page's
};

struct Connect {
    double wallMs = -1, cpuMs = -1;
};

double selfCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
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
std::pair<double, double> bareFanOut(int viewers, size_t bytes, int messages, const QString& dir) {
    QProcess bare;
    bare.start(dir + "/bare_server", {});
    bare.waitForReadyRead(5000);
    const int port = bare.readLine().trimmed().toInt();
    QProcess clients;
    std::vector<long long> sent(messages), received(messages);
    int next = 0;
    auto send = [&] {
        if (next == messages) return;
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
    clients.start(dir + "/fanout_clients", {QString::number(port), QString::number(viewers), QString::number(messages), "plain"});
    loop.exec();
    bare.kill();
    bare.waitForFinished();
    std::vector<double> latency;
    for (int i = 0; i < messages; ++i) latency.push_back((received[i] - sent[i]) / 1e6);
    std::sort(latency.begin(), latency.end());
    return {latency[messages / 2], latency.back()};
}

Result run(int viewers, const QString& clientsPath, const Options& options) {
    const int messages = options.messages;
    RoomFixture room;
    if (options.timers > 0) room.notifier->appendTimers(bench::venueRundown(options.timers));
    else room.addTimers({300000, 600000, 900000, 300000, 300000, 600000, 1200000, 300000, 600000, 300000});
    room.notifier->selectTimer(room.state().timers()[0].id());
    room.notifier->start();
    // --remote: the size of a message "m<i>" as it goes out, for the bare server to send the same.
    size_t panelMessageBytes = 0;
    if (options.remote) {
        room.notifier->showMessage(QStringLiteral("m0"), MessageColor::green);
        panelMessageBytes = EncodedState(room.state()).envelope(0).size();
    }
    ServerNotifier servers(*room.notifier, *room.platform.clock, &room.platform.registry.get<StandardDirectories>());
    servers.setViewersPerAddress(100000);  // every viewer of the benchmark comes from 127.0.0.1
    RemoteControlService remote(*room.notifier, servers, room.platform.registry.get<Preferences>());
    {
        QUdpSocket probe;  // a free OSC port: the panel speaks HTTP
        probe.bind(QHostAddress::LocalHost, 0);
        remote.setOscPort(probe.localPort());
    }
    remote.setEnabled(options.remote);
    CuevaneServer& server = servers.createServer(0);
    server.start();
    QCoreApplication::processEvents();
    const long before = residentKb();

    QProcess clients;
    clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    std::vector<long long> committed(messages), gui(messages), received(messages), sendLoop(messages);
    std::vector<size_t> wireBytes;
    long idleKb = 0;
    double connectMs = 0;
    double connectCpuMs = 0;
    double cpuAtStart = 0;
    QEventLoop loop;
    int next = 0;
    // --remote: the bare servers, each with its own viewers, beside ours; the panels post in turns (ours, the
    // bare one, the one with the hand-over, ours again…), each once the previous post has reached every viewer.
    struct Bare {
        bool handover;
        QProcess server, clients;
        std::vector<long long> sent, received;
    };
    std::vector<std::unique_ptr<Bare>> bares;
    if (options.remote) bares.push_back(std::make_unique<Bare>(false));
    if (options.remote && options.handover) bares.push_back(std::make_unique<Bare>(true));
    size_t readyCount = 0, finishedCount = 0;
    const size_t parties = 1 + bares.size();  // ours is party 0
    // A panel posts once per "P" and ignores those past its last message.
    auto post = [&](size_t party) { (party == 0 ? clients : bares[party - 1]->clients).write("P\n"); };
    auto postAfter = [&](size_t party) { QTimer::singleShot(10, &clients, [&, party] { post((party + 1) % parties); }); };
    auto allReady = [&] {
        if (++readyCount == parties) QTimer::singleShot(200, &clients, [&] { post(0); });
    };
    // One change at a time: the next commit waits until every viewer has the previous one, so each
    // figure is one broadcast's own.
    auto commit = [&] {
        if (next == messages || options.remote) return;
        room.clock().advanceMs(10);  // the fake clock keeps the countdown moving without time passing
        const long long t0 = nowNs();
        room.notifier->showMessage(QStringLiteral("m%1").arg(next), MessageColor::green);
        const long long t1 = nowNs();
        committed[next] = t0;
        gui[next] = t1 - t0;
        ++next;
    };
    // --browser: the page, started once the viewers are in; the first message waits for it.
    QProcess page;
    std::vector<long long> shownAt(messages);
    bool pageReady = false;
    QObject::connect(&page, &QProcess::readyReadStandardOutput, [&] {
        while (page.canReadLine()) {
            const QByteArray line = page.readLine().trimmed();
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 2 || parts[0] != "TITLE") continue;
            if (!pageReady) {
                pageReady = true;
                QTimer::singleShot(1000, &clients, commit);  // its first state may still be on its way
            }
            const QString text = QString::fromUtf8(line).section(' ', 2);
            bool number = false;
            const int shown = text.startsWith('m') ? text.mid(1).toInt(&number) : -1;
            if (number && shown >= 0 && shown < messages && !shownAt[shown]) shownAt[shown] = parts[1].toLongLong();
        }
    });
    // Without a page the messages would wait for ever.
    QObject::connect(&page, &QProcess::finished, [&] {
        if (pageReady) return;
        std::fprintf(stderr, "the Chromium page did not start (node and tests/browser's packages are needed)\n");
        std::exit(1);
    });
    QObject::connect(&page, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        std::fprintf(stderr, "the Chromium page did not start (node and tests/browser's packages are needed)\n");
        std::exit(1);
    });
    auto startPage = [&] {
        const QString host = options.link ? QString::fromLatin1(bench::kLinkHereAddress) : QStringLiteral("127.0.0.1");
        const QStringList watch{"bench/standby/viewer_watch.mjs",
                                QStringLiteral("http://%1:%2/viewer").arg(host).arg(server.port()), "message-container"};
        page.setWorkingDirectory(QStringLiteral(CUEVANE_SOURCE_DIR));
        page.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (options.link) page.start("nsenter", QStringList{"-t", QString::number(clients.processId()), "-n", "node"} + watch);
        else page.start("node", watch);
    };
    QObject::connect(&clients, &QProcess::readyReadStandardOutput, [&] {
        while (clients.canReadLine()) {
            const QByteArray line = clients.readLine().trimmed();
            if (line.startsWith("READY")) {
                connectMs = line.mid(6).toDouble();
                connectCpuMs = selfCpuMs() - cpuAtStart;
                QTest::qWait(200);
                idleKb = residentKb() - before;
                if (options.remote) allReady();
                if (options.browser) startPage();
                else commit();
            } else if (line.startsWith("C ")) {
                sendLoop[line.split(' ')[1].toInt()] = server.lastBroadcastDurationUs();
                wireBytes.push_back(line.split(' ').value(2).toULongLong());
                if (options.remote) postAfter(0);
                else QTimer::singleShot(20, &clients, commit);
            } else if (line.startsWith("S ")) {
                committed[line.split(' ')[1].toInt()] = line.split(' ')[2].toLongLong();
            } else if (line.startsWith("R ")) {
                const auto parts = line.split(' ');
                received[parts[1].toInt()] = parts[2].toLongLong();
            }
        }
    });
    auto finished = [&] {
        if (++finishedCount == parties) loop.quit();
    };
    QObject::connect(&clients, &QProcess::finished, &loop, finished);
    for (size_t b = 0; b < bares.size(); ++b) {
        Bare& bare = *bares[b];
        bare.sent.assign(messages, 0);
        bare.received.assign(messages, 0);
        QStringList serverArguments{QString::number(panelMessageBytes)};
        if (bare.handover) serverArguments << QStringLiteral("handover");
        bare.server.start(QCoreApplication::applicationDirPath() + "/bare_server", serverArguments);
        bare.server.waitForReadyRead(5000);
        const QString barePort = QString::fromLatin1(bare.server.readLine().trimmed());
        bare.clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&bare.clients, &QProcess::readyReadStandardOutput, [&, b] {
            Bare& self = *bares[b];
            while (self.clients.canReadLine()) {
                const QByteArray line = self.clients.readLine().trimmed();
                const QList<QByteArray> parts = line.split(' ');
                if (line.startsWith("READY")) allReady();
                else if (line.startsWith("C ")) postAfter(b + 1);
                else if (line.startsWith("S ")) self.sent[parts[1].toInt()] = parts[2].toLongLong();
                else if (line.startsWith("R ")) self.received[parts[1].toInt()] = parts[2].toLongLong();
            }
        });
        QObject::connect(&bare.clients, &QProcess::finished, &loop, finished);
        bare.clients.start(clientsPath, {barePort, QString::number(viewers), QString::number(messages), "plain", "-"});
    }
    cpuAtStart = selfCpuMs();
    const QString address =
        options.link ? QStringLiteral("%1:%2").arg(bench::kLinkHereAddress).arg(server.port()) : QString::number(server.port());
    QStringList arguments{address, QString::number(viewers), QString::number(messages), options.asks};
    if (options.remote) arguments << remote.settings().key;
    if (!options.link) clients.start(clientsPath, arguments);
    else if (!bench::startBehindLink(clients, clientsPath, arguments,
                                     QStringLiteral("tbf rate 20mbit burst 32kbit latency 400ms")))
        std::exit(1);
    if (clients.state() != QProcess::NotRunning) loop.exec();
    for (auto& bare : bares) {
        bare->server.kill();
        bare->server.waitForFinished();
    }
    if (options.browser) {
        page.closeWriteChannel();
        if (!page.waitForFinished(10000)) page.kill();
    }
    if (options.link) bench::removeLink();
    if (clients.exitStatus() != QProcess::NormalExit || clients.exitCode() != 0) {
        std::fprintf(stderr, "the viewers' process failed\n");
        std::exit(1);
    }

    std::vector<double> latency, guiUs, loopMs;
    for (int i = 0; i < messages; ++i) {
        latency.push_back((received[i] - committed[i]) / 1e6);
        guiUs.push_back(gui[i] / 1e3);
        loopMs.push_back(sendLoop[i] / 1e3);
    }
    std::sort(latency.begin(), latency.end());
    std::sort(guiUs.begin(), guiUs.end());
    std::sort(loopMs.begin(), loopMs.end());
    std::sort(wireBytes.begin(), wireBytes.end());
    server.stop();
    Result result{viewers,
                  latency[messages / 2],
                  latency.back(),
                  loopMs[messages / 2],
                  guiUs[messages / 2],
                  guiUs.back(),
                  double(idleKb) / viewers,
                  connectMs,
                  connectCpuMs,
                  wireBytes.empty() ? 0 : wireBytes[wireBytes.size() / 2]};
    if (options.browser) {
        std::vector<double> pageLatency;
        for (int i = 0; i < messages; ++i)
            if (shownAt[i]) pageLatency.push_back((shownAt[i] - committed[i]) / 1e6);
        std::sort(pageLatency.begin(), pageLatency.end());
        if (!pageLatency.empty()) {
            result.pageMedianMs = pageLatency[pageLatency.size() / 2];
            result.pageMaxMs = pageLatency.back();
        }
        QStringList missed;
        for (int i = 0; i < messages; ++i)
            if (!shownAt[i]) missed << QStringLiteral("m%1").arg(i);
        std::fprintf(stderr, "the page showed %zu of %d messages%s\n", pageLatency.size(), messages,
                     missed.isEmpty() ? "" : qPrintable(" (not " + missed.join(' ') + ")"));
    }
    for (size_t b = 0; b < bares.size(); ++b) {
        std::vector<double> bareLatency;
        for (int i = 0; i < messages; ++i) bareLatency.push_back((bares[b]->received[i] - bares[b]->sent[i]) / 1e6);
        std::sort(bareLatency.begin(), bareLatency.end());
        const bool handover = bares[b]->handover;
        (handover ? result.handoverMedianMs : result.bareMedianMs) = bareLatency[messages / 2];
        (handover ? result.handoverMaxMs : result.bareMaxMs) = bareLatency.back();
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    FILE* out = bench::resultsOutput();
    if (!out) return 1;
    if (qEnvironmentVariableIsSet("NOLOG")) setLogToStdout(false);
    const QString clientsPath = QCoreApplication::applicationDirPath() + "/fanout_clients";
    QList<int> counts;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--deflate") options.asks = QStringLiteral("deflate");
        else if (arg == "--v2") options.asks = QStringLiteral("v2");
        else if (arg == "--mixed") options.asks = QStringLiteral("mixed");
        else if (arg == "--link") options.link = true;
        else if (arg == "--remote") options.remote = true;
        else if (arg == "--handover") options.handover = true;
        else if (arg == "--browser") options.browser = true;
        else if (arg == "--timers" && i + 1 < argc) options.timers = std::atoi(argv[++i]);
        else if (arg == "--messages" && i + 1 < argc) options.messages = std::max(1, std::atoi(argv[++i]));
        else counts << arg.toInt();
    }
    if (options.handover && !options.remote) {
        std::fprintf(stderr, "--handover is a server in --remote's turns\n");
        return 2;
    }
    if (options.remote && options.browser) {
        std::fprintf(stderr, "--browser watches the operator's messages\n");
        return 2;
    }
    if (options.remote && (options.link || options.asks != QLatin1String("plain"))) {
        std::fprintf(stderr, "--remote measures plain viewers on loopback\n");
        return 2;
    }
    if (counts.isEmpty()) counts = {100, 1000, 10000};
    std::fprintf(out, "viewers ask for: %s; rundown: %s; %s; messages from %s\n", qPrintable(options.asks),
                 options.timers ? qPrintable(QStringLiteral("%1 timers with titles, speakers, notes").arg(options.timers))
                                : "ten short timers",
                 options.link ? "behind a 20 Mbit/s token bucket" : "loopback",
                 options.remote ? "a button panel (POST)" : "the operator");
    std::fprintf(out, "%8s %12s %10s %11s %10s %15s %13s %13s %14s %13s %10s %13s %10s %12s\n", "viewers", "median (ms)",
                 "max (ms)", "bare (ms)", "max (ms)", "send loop (ms)", "GUI med (us)", "GUI max (us)", "KB per viewer",
                 "connect (ms)", "CPU (ms)", "bare (ms)", "CPU (ms)", "bytes/change");
    auto figure = [](double value) { return value < 0 ? QByteArray("-") : QByteArray::number(value, 'f', 2); };
    for (int n : counts) {
        const Result r = run(n, clientsPath, options);
        Connect bare;
        std::pair<double, double> bareFan{-1, -1};
        if (!options.link) {
            bare = bareConnect(n, QCoreApplication::applicationDirPath());
            bareFan = options.remote ? std::pair(r.bareMedianMs, r.bareMaxMs)
                                     : bareFanOut(n, r.messageBytes, options.messages, QCoreApplication::applicationDirPath());
        }
        std::fprintf(out, "%8d %12.2f %10.2f %11s %10s %15.2f %13.1f %13.1f %14.1f %13.1f %10.1f %13s %10s %12zu\n", r.viewers,
                     r.medianMs, r.maxMs, figure(bareFan.first).constData(), figure(bareFan.second).constData(), r.loopMedianMs,
                     r.guiMedianUs, r.guiMaxUs, r.kbPerViewer, r.connectMs, r.connectCpuMs, figure(bare.wallMs).constData(),
                     figure(bare.cpuMs).constData(), r.messageBytes);
        if (options.handover)
            std::fprintf(out, "%8s the bare server with a hand-over to a second thread and back: median %s ms, max %s ms\n", "",
                         figure(r.handoverMedianMs).constData(), figure(r.handoverMaxMs).constData());
        if (options.browser)
            std::fprintf(out, "%8s a Chromium viewer among them: median %s ms, max %s ms from the change\n", "",
                         figure(r.pageMedianMs).constData(), figure(r.pageMaxMs).constData());
        std::fflush(out);
    }
    return 0;
}
