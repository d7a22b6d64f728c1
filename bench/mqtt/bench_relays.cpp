// The broker hop: one app → a real Mosquitto → 3 relays (the real executable) × N viewers each (default
// 3 000), against the same 3 × N viewers connected to the app directly. 50 commits through the real
// controller, one at a time (the next when every viewer has the last); the time from the commit to the last
// viewer's receipt, p50 and p99. Also each relay's memory and CPU per 1 000 viewers.
// Usage: bench_relays [N]. Viewers come from fanout_clients (separate processes, four loopback addresses).
#include "bench_support.h"
#include "core/support/log.h"
#include "mosquitto_broker.h"
#include "mqtt/mqtt_link.h"
#include "net_client.h"
#include "platform/preferences.h"
#include "platform/standard_directories.h"
#include "room_fixture.h"
#include "server/server_provider.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace cuevane;
using namespace cuevane::test;
using cuevane::bench::nowNs;
using cuevane::bench::processCpuMs;
using cuevane::bench::processRssKb;

namespace {

constexpr int kMessages = 50;
constexpr int kRelays = 3;

struct Figures {
    double p50 = 0, p99 = 0;
};

Figures percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// Runs `kMessages` commits against viewers on each of `ports` (N each), one commit at a time; gives the
// commit → last viewer latencies in ms.
std::vector<double> drive(RoomFixture& room, const QList<int>& ports, int viewers, const QString& clientsPath,
                          const std::function<void()>& whenConnected = {}) {
    std::vector<std::unique_ptr<QProcess>> clients;
    std::vector<long long> committed(kMessages), received(kMessages, 0);
    std::vector<int> done(kMessages, 0);
    int ready = 0, finished = 0, next = 0;
    QEventLoop loop;
    auto commit = [&] {
        if (next == kMessages) return;
        room.clock().advanceMs(10);
        committed[next] = nowNs();
        room.notifier->showMessage(QStringLiteral("m%1").arg(next), MessageColor::green);
        ++next;
    };
    for (int port : ports) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcess* p = process.get();
        QObject::connect(p, &QProcess::readyReadStandardOutput, [&, p] {
            while (p->canReadLine()) {
                const QByteArray line = p->readLine().trimmed();
                if (line.startsWith("READY")) {
                    if (++ready == ports.size()) {
                        if (whenConnected) whenConnected();
                        QTimer::singleShot(500, p, commit);
                    }
                } else if (line.startsWith("C ")) {
                    if (++done[line.split(' ')[1].toInt()] == ports.size()) QTimer::singleShot(20, p, commit);
                } else if (line.startsWith("R ")) {
                    const auto parts = line.split(' ');
                    const int i = parts[1].toInt();
                    received[i] = std::max(received[i], parts[2].toLongLong());
                }
            }
        });
        QObject::connect(p, &QProcess::finished, [&] {
            if (++finished == ports.size()) loop.quit();
        });
        p->start(clientsPath, {QString::number(port), QString::number(viewers), QString::number(kMessages)});
        clients.push_back(std::move(process));
    }
    loop.exec();
    std::vector<double> latency;
    for (int i = 0; i < kMessages; ++i) latency.push_back((received[i] - committed[i]) / 1e6);
    return latency;
}

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    FILE* out = bench::resultsOutput();
    if (!out) return 1;
    const int viewers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const QString dir = QCoreApplication::applicationDirPath();
    const QString clientsPath = dir + "/fanout_clients";

    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(out, "mosquitto did not start\n");
        return 1;
    }
    RoomFixture room;
    room.addTimers({300000, 600000, 900000, 300000, 300000, 600000, 1200000, 300000, 600000, 300000});
    room.notifier->selectTimer(room.state().timers()[0].id());
    room.notifier->start();
    ServerNotifier servers(*room.notifier, *room.platform.clock, &room.platform.registry.get<StandardDirectories>());
    servers.setViewersPerAddress(100000);
    CuevaneServer& server = servers.createServer(0);
    server.start();
    MqttLink link(*room.notifier, nullptr, nullptr, *room.platform.clock);
    MqttLink::Settings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.show = QStringLiteral("bench");
    link.apply(settings);
    while (link.statusText() != QStringLiteral("Connecté au broker")) QTest::qWait(50);

    QTemporaryDir data;
    std::vector<std::unique_ptr<QProcess>> relays;
    QList<int> relayPorts;
    for (int i = 0; i < kRelays; ++i) {
        const int port = freePort();
        auto relay = std::make_unique<QProcess>();
        relay->setStandardOutputFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUEVANE_SHOW_KEY"), link.settings().showKey);  // made when the show was named
        relay->setProcessEnvironment(env);
        relay->start(QStringLiteral(CUEVANE_BINARY),
                     {"--relay", "--broker", QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--show", "bench", "--port",
                      QString::number(port), "--data", data.filePath(QString::number(i)), "--viewers-per-address", "100000"});
        relayPorts << port;
        relays.push_back(std::move(relay));
    }
    for (int port : relayPorts)
        while (!httpGet(port, "/api/status").value_or(HttpReply{}).body.contains("\"title\":\"A\"")) QTest::qWait(50);

    std::vector<long> rssBefore, rssAfter;
    std::vector<double> cpuBefore, cpuAfter;
    for (auto& r : relays) rssBefore.push_back(processRssKb(r->processId()));
    const auto viaRelays = drive(room, relayPorts, viewers, clientsPath, [&] {
        for (auto& r : relays) {
            rssAfter.push_back(processRssKb(r->processId()));
            cpuBefore.push_back(processCpuMs(r->processId()));
        }
    });
    for (auto& r : relays) cpuAfter.push_back(processCpuMs(r->processId()));
    const auto direct = drive(room, {server.port(), server.port(), server.port()}, viewers, clientsPath);

    const Figures relayed = percentiles(viaRelays), straight = percentiles(direct);
    double kb = 0, cpu = 0;
    for (int i = 0; i < kRelays; ++i) {
        kb += double(rssAfter[i] - rssBefore[i]) / viewers * 1000 / kRelays;
        cpu += (cpuAfter[i] - cpuBefore[i]) / viewers * 1000 / kRelays;
    }
    std::fprintf(out, "%d relays x %d viewers, %d commits, commit -> last viewer of all:\n", kRelays, viewers, kMessages);
    std::fprintf(out, "  through the broker and relays: p50 %.2f ms, p99 %.2f ms\n", relayed.p50, relayed.p99);
    std::fprintf(out, "  the app directly (%d viewers):  p50 %.2f ms, p99 %.2f ms\n", kRelays * viewers, straight.p50,
                 straight.p99);
    std::fprintf(out, "  a relay per 1000 viewers: %.0f KB resident, %.0f ms CPU over the %d changes\n", kb, cpu, kMessages);
    std::fflush(out);
    for (auto& r : relays) {
        r->terminate();
        r->waitForFinished(5000);
    }
    server.stop();
    return 0;
}
