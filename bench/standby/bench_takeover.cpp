// A writer killed with -9 mid-show → the standby writing: the real app (the executable, offscreen) writes
// the show to a real Mosquitto; a standby with automatic takeover follows it; an observer subscribed like a
// relay waits for the standby's first state. For each takeover delay, 5 runs: the kill to the standby seeing
// the writer offline (the MQTT will), to the standby writing, and to the observer receiving its state.
// With --cut (as root, inside tests/support/in_private_network.sh): the writer runs in a network namespace
// of its own, joined to the broker by a veth pair, and the pair is taken down instead of the kill: a pulled
// cable, which only the keep-alive reveals.
// With --viewer: the standby serves its own viewers, and a viewer page in Chromium watches it; the standby's
// operator puts a new timer up as soon as the standby writes, and the time to that title on the page is
// measured, as is any close of the page's connection.
// With --alt: the page is the writer's own viewer, opened with ?alt= the standby's address, as the share dialog
// gives it: the kill to that page showing the standby's new timer.
// Usage: bench_takeover [--cut] [--viewer | --alt] [delay ms ...] (default 500 2000).
#include "bench_support.h"
#include "fake_clock.h"
#include "mosquitto_broker.h"
#include "net_client.h"
#include "private_link.h"
#include "test_environment.h"

#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_link.h"
#include "mqtt/show_seal.h"
#include "platform/clock.h"
#include "platform/folder_directories.h"
#include "server/server_provider.h"
#include "show/state/room_state_provider.h"
#include "show/storage/storage_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

using namespace cuevane;
using namespace cuevane::test;
using cuevane::bench::nowNs;
using cuevane::bench::processCpuMs;
using cuevane::bench::processRssKb;
using cuevane::bench::runCommand;

namespace {

// The app as its operator runs it, its preferences written beforehand: the broker on, show "salle-a". Cut:
// in a network namespace of its own, reaching the broker at 10.77.0.1 through the veth pair cvh/cvn.
// The show's key, in the writer's preferences and given to the standby.
const QString kShowKey = ShowKey::generate();

// serve: the writer's own screens too (its server started at launch), for a page that falls back with ?alt=.
std::unique_ptr<QProcess> startWriter(int brokerPort, const QString& home, bool cut, bool serve = false) {
    QDir().mkpath(home + "/config/Cuevane");
    QFile prefs(home + "/config/Cuevane/Cuevane.conf");
    if (!prefs.open(QIODevice::WriteOnly)) return nullptr;
    prefs.write("[General]\nmqtt_enabled=true\nmqtt_host=" + QByteArray(cut ? "10.77.0.1" : "127.0.0.1") +
                "\nmqtt_port=" + QByteArray::number(brokerPort) + "\nmqtt_show=salle-a\nmqtt_station=Regie-A\nmqtt_show_key=" +
                kShowKey.toLatin1() + "\n" + (serve ? "auto_start_server=true\n" : ""));
    prefs.close();
    auto writer = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    writer->setProcessEnvironment(env);
    if (serve) writer->setProcessChannelMode(QProcess::MergedChannels);  // its log says its port
    else writer->setStandardOutputFile(QProcess::nullDevice());
    writer->setStandardErrorFile(QProcess::nullDevice());
    if (!cut) {
        writer->start(QStringLiteral(CUEVANE_BINARY), {});
        return writer;
    }
    bench::startBehindLink(*writer, QStringLiteral(CUEVANE_BINARY), {});
    return writer;
}

struct Run {
    double offline = -1, writing = -1, observed = -1, shown = -1;
    bool viewerClosed = false;
};

const QString kTakeoverTitle = QStringLiteral("Reprise par Regie-B");

// The port a writer's log says its server took.
int servedPort(QProcess& writer) {
    static const QRegularExpression started(QStringLiteral("Serveur démarré sur http://0.0.0.0:([0-9]+)"));
    QByteArray log;
    for (int i = 0; i < 400; ++i) {
        writer.waitForReadyRead(25);
        log += writer.readAll();
        if (const auto m = started.match(QString::fromUtf8(log)); m.hasMatch()) return m.captured(1).toInt();
    }
    return 0;
}

// alt: the page is one of the writer's screens, opened with ?alt= the standby's address.
Run once(int delayMs, bool cut, bool withViewer, bool alt) {
    Run run;
    MosquittoBroker broker({}, cut ? "0.0.0.0" : "127.0.0.1");
    if (!broker.start()) return run;
    QTemporaryDir home;
    auto writer = startWriter(broker.port(), home.path(), cut, alt);
    const int writerPort = alt ? servedPort(*writer) : 0;
    for (int i = 0; i < 200 && broker.retained("cuevane/salle-a/online") != std::optional<QByteArray>("true"); ++i)
        QTest::qWait(50);

    QTemporaryDir folder;
    SystemClock clock;
    FolderDirectories directories(folder.path());
    StorageService storage(directories, clock);
    RoomStateNotifier room(storage, clock);
    MqttLink standby(room, nullptr, &directories, clock);
    MqttLink::Settings s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = broker.port();
    s.show = "salle-a";
    s.station = "Regie-B";
    s.standby = true;
    s.showKey = kShowKey;
    s.autoTakeover = true;
    s.takeoverDelayMs = delayMs;
    standby.setOwnAddress(QStringLiteral("127.0.0.1:8080"));  // as the app does: the writer then beats
    standby.apply(s);
    for (int i = 0; i < 200 && !standby.bannerText().endsWith("(en ligne)"); ++i) QTest::qWait(50);

    // The standby's own screen: its server, and the page in Chromium.
    ServerNotifier servers(room, clock, &directories);
    QProcess viewer;
    long long shownAt = 0, closedAt = 0;
    bool viewerReady = false;
    if (withViewer) {
        CuevaneServer& server = servers.createServer(0);
        server.start();
        QObject::connect(&viewer, &QProcess::readyReadStandardOutput, [&] {
            while (viewer.canReadLine()) {
                const QString line = QString::fromUtf8(viewer.readLine()).trimmed();
                const QStringList parts = line.split(' ');
                if (parts.size() >= 2 && parts[0] == "TITLE") {
                    viewerReady = true;
                    if (!shownAt && line.section(' ', 2) == kTakeoverTitle) shownAt = parts[1].toLongLong();
                } else if (parts.size() == 2 && parts[0] == "CLOSED" && !closedAt) {
                    closedAt = parts[1].toLongLong();
                }
            }
        });
        viewer.setWorkingDirectory(QStringLiteral(CUEVANE_SOURCE_DIR));
        viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString url = alt ? QStringLiteral("http://127.0.0.1:%1/viewer?alt=127.0.0.1:%2").arg(writerPort).arg(server.port())
                                : QStringLiteral("http://127.0.0.1:%1/viewer").arg(server.port());
        viewer.start("node", {"bench/standby/viewer_watch.mjs", url});
        for (int i = 0; i < 600 && !viewerReady; ++i) QTest::qWait(50);
    }

    std::atomic<long long> observed{0};
    MqttOptions o;
    o.host = "127.0.0.1";
    o.port = broker.port();
    MqttClient observer(o, [&](const std::string&, std::string_view, bool, const MqttProperties& props) {
        for (const auto& [name, value] : props)
            if (name == "writer" && value == "Regie-B" && observed == 0) observed = nowNs();
    });
    observer.subscribe("cuevane/salle-a/state");
    observer.start();
    QTest::qWait(2000);  // the writer beats once it knows the standby

    long long offlineAt = 0, writingAt = 0;
    QObject::connect(&standby, &MqttLink::statusChanged, [&] {
        if (!offlineAt && standby.bannerText().contains("hors ligne")) offlineAt = nowNs();
        if (!writingAt && standby.publishing()) {
            writingAt = nowNs();
            // The standby's operator, at once: a new timer on the screens.
            if (withViewer)
                QMetaObject::invokeMethod(
                    &room,
                    [&room] {
                        room.addTimer(Cuevane(kTakeoverTitle, 600000, {.id = QStringLiteral("reprise")}));
                        room.selectTimer(QStringLiteral("reprise"));
                    },
                    Qt::QueuedConnection);
        }
    });
    const long long killed = nowNs();
    if (cut) runCommand({"ip", "link", "set", "cvh", "down"});
    else writer->kill();
    QElapsedTimer wait;
    wait.start();
    while ((!writingAt || !observed || (withViewer && !shownAt)) && wait.elapsed() < 30000) QTest::qWait(5);
    if (withViewer) {
        viewer.closeWriteChannel();
        if (!viewer.waitForFinished(10000)) viewer.kill();
    }
    writer->kill();
    writer->waitForFinished(2000);
    if (cut) bench::removeLink();
    if (offlineAt) run.offline = (offlineAt - killed) / 1e6;
    if (writingAt) run.writing = (writingAt - killed) / 1e6;
    if (observed) run.observed = (observed - killed) / 1e6;
    if (shownAt) run.shown = (shownAt - killed) / 1e6;
    run.viewerClosed = closedAt > killed;
    room.dispose();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    FILE* out = bench::resultsOutput();
    if (!out) return 1;
    QList<int> delays;
    bool cut = false, withViewer = false, alt = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--cut") cut = true;
        else if (QByteArray(argv[i]) == "--viewer") withViewer = true;
        else if (QByteArray(argv[i]) == "--alt") withViewer = alt = true;
        else delays << QString::fromLatin1(argv[i]).toInt();
    }
    std::fprintf(out, "%s%s\n", cut ? "The writer's link taken down (veth):" : "The writer killed with -9:",
                 alt ? " the page is the writer's, with ?alt= the standby's address" : "");
    if (delays.isEmpty()) delays = {500, 2000};
    std::fprintf(out, "%10s %22s %22s %22s%s\n", "delay (ms)", "offline seen (ms)", "standby writing (ms)",
                 "observer has it (ms)", withViewer ? "   page shows the new timer (ms)  page's connection closed" : "");
    for (int delay : delays) {
        std::vector<double> offline, writing, observed, shown;
        int closes = 0;
        for (int i = 0; i < 5; ++i) {
            const Run r = once(delay, cut, withViewer, alt);
            offline.push_back(r.offline);
            writing.push_back(r.writing);
            observed.push_back(r.observed);
            shown.push_back(r.shown);
            closes += r.viewerClosed;
        }
        auto span = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return QStringLiteral("%1 (max %2)").arg(v[v.size() / 2], 0, 'f', 1).arg(v.back(), 0, 'f', 1).toStdString();
        };
        std::fprintf(out, "%10d %22s %22s %22s", delay, span(offline).c_str(), span(writing).c_str(), span(observed).c_str());
        if (withViewer) std::fprintf(out, " %32s %9d of 5", span(shown).c_str(), closes);
        std::fprintf(out, "\n");
        std::fflush(out);
    }
    return 0;
}
