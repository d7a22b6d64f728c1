// The ingestor with the senders stage crews run: OLA's Art-Net node driven by ola_timecode, and an RTP-MIDI
// session of the npm rtpmidi package sending MIDI time code. Inside a private network: they broadcast.
#include "core/support/log.h"
#include "room_fixture.h"
#include "timecode/timecode_chase.h"
#include "timecode_fixture.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <map>

using namespace cuevane;
using namespace cuevane::test;

namespace {

MtcAssembler::Time parseTc(const QString& tc) {
    const QStringList p = tc.split(':');
    return {p.value(0).toInt(), p.value(1).toInt(), p.value(2).toInt(), p.value(3).toInt()};
}
bool sameTime(const MtcAssembler::Time& a, const MtcAssembler::Time& b) {
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds && a.frames == b.frames;
}

// olad in its own process group, started as the unprivileged user the package creates (it refuses root).
struct Olad {
    explicit Olad(const QString& configDir) {
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("runuser", {"-u", "olad", "--", "olad", "-c", configDir, "--no-http", "--no-register-with-dns-sd"});
    }
    ~Olad() {
        if (process.processId() > 0) ::kill(-pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            process.waitForFinished(2000);
        }
    }
    bool waitReady() {
        for (int i = 0; i < 100; ++i) {
            QTcpSocket rpc;
            rpc.connectToHost(QHostAddress::LocalHost, 9010);
            if (rpc.waitForConnected(100)) return true;
            QTest::qWait(100);
        }
        return false;
    }
    QProcess process;
};

bool olaInstalled() {
    return !QStandardPaths::findExecutable("olad").isEmpty() && !QStandardPaths::findExecutable("ola_timecode").isEmpty();
}

// The node on the private network's address: its ArtTimeCode goes to 10.99.0.255, a broadcast that every
// listener of 6454 gets (unicast to this machine would reach only one of them). olad runs unprivileged.
void writeOlaConfig(const QTemporaryDir& config) {
    QFile::setPermissions(config.path(), QFile::Permissions(0x7777));
    writeFile(config.path() + "/ola-artnet.conf", "enabled = true\nip = 10.99.0.1\n");
    QFile::setPermissions(config.path() + "/ola-artnet.conf", QFile::Permissions(0x6666));
}

// The RTP-MIDI sender of the npm package, or none where node or the package is missing.
QString rtpMidiSenderScript() {
    if (QStandardPaths::findExecutable("node").isEmpty() ||
        !QFileInfo::exists(QStringLiteral(CUEVANE_SOURCE_DIR "/node_modules/rtpmidi/package.json")))
        return {};
    return QStringLiteral(CUEVANE_SOURCE_DIR "/tests/integration/senders/rtpmidi_sender.cjs");
}

}  // namespace

class TestTimecodeSenders : public QObject {
    Q_OBJECT
private slots:
    void init() { CUEVANE_REQUIRE_PRIVATE_NETWORK(); }

    // Listening on every interface, and on the node's one: OLA broadcasts its ArtTimeCode to the network's
    // broadcast address, which a socket bound to the unicast address never gets.
    void olaArtNetNode_data() {
        QTest::addColumn<QString>("interface");
        QTest::newRow("all interfaces") << QStringLiteral("any");
        QTest::newRow("the node's interface") << QStringLiteral("10.99.0.1");
    }
    void olaArtNetNode() {
        QFETCH(QString, interface);
        if (!olaInstalled()) QSKIP("OLA is not installed (Debian package ola)");
        QTemporaryDir config;
        writeOlaConfig(config);

        IngestorFixture f;
        f.ingestor->configureProtocols(true, interface, false, false);
        f.ingestor->startListening();  // first: OLA must share the port with us, not take it
        Olad olad(config.path());
        QVERIFY2(olad.waitReady(), olad.process.readAll().constData());
        const struct {
            const char* format;
            const char* time;
            FrameRate rate;
            bool drop;
        } cases[] = {
            {"EBU", "01:02:03:04", FrameRate::fps25, false},
            {"SMPTE", "10:20:30:15", FrameRate::fps30, false},
            {"DF", "00:01:00:02", FrameRate::fps2997, true},
            {"FILM", "23:59:59:23", FrameRate::fps24, false},
        };
        for (const auto& c : cases) {
            const size_t before = f.readings.size();
            QCOMPARE(QProcess::execute("ola_timecode", {"-f", c.format, c.time}), 0);
            QVERIFY2(f.waitReadings(before + 1, 5000), c.format);
            const TimeCodeSignal& r = f.readings.back();
            QCOMPARE(r.tc(), QString::fromLatin1(c.time));
            QCOMPARE(r.frameRate(), c.rate);
            QCOMPARE(r.drop(), c.drop);
            QCOMPARE(r.source(), QStringLiteral("UDP 6454 (10.99.0.1)"));
        }
        QCOMPARE(f.ingestor->openPorts(), QList<quint16>{6454});
    }

    // Two programs on one machine, each in its own session, playing different times at once: each one's
    // readings follow its own time.
    void twoRtpMidiSendersOfOneMachine() {
        const QString script = rtpMidiSenderScript();
        if (script.isEmpty()) QSKIP("node or the npm rtpmidi package is missing (npm ci at the top of the project)");
        IngestorFixture f;
        f.ingestor->configureProtocols(false, "any", false, true);
        f.ingestor->startListening();
        QProcess first, second;
        for (auto [process, local, start, name] :
             {std::tuple{&first, "5104", "01:00:00:00", "Régie A"}, std::tuple{&second, "5204", "07:30:00:00", "Régie B"}}) {
            process->setWorkingDirectory(QStringLiteral(CUEVANE_SOURCE_DIR));
            process->start("node", {script, "127.0.0.1", "5004", local, start, name});
            QVERIFY(process->waitForStarted());
        }
        QElapsedTimer t;
        t.start();
        while ((first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) && t.elapsed() < 60000)
            QTest::qWait(20);
        QVERIFY2(first.exitCode() == 0 && second.exitCode() == 0,
                 qPrintable(first.readAllStandardError() + second.readAllStandardError()));
        QTest::qWait(200);
        // Readings by sender: two sessions, each from its first whole set on.
        std::map<QString, std::vector<QString>> bySender;
        for (const auto& r : f.readings) bySender[r.sender()].push_back(r.tc());
        QCOMPARE(bySender.size(), size_t(2));
        for (const auto& [sender, tcs] : bySender) {
            QVERIFY2(sender.startsWith("127.0.0.1:"), qPrintable(sender));
            QVERIFY2(tcs.size() >= 190, qPrintable(QString::number(tcs.size())));
            const bool a = tcs.front().startsWith("01:00:00:");
            QVERIFY2(a || tcs.front().startsWith("07:30:00:"), qPrintable(tcs.front()));
            // Steadily on: the last reading about 2 s after the first, at 25 fps.
            QVERIFY2(tcs.back().startsWith(a ? "01:00:01:" : "07:30:01:") || tcs.back().startsWith(a ? "01:00:02:" : "07:30:02:"),
                     qPrintable(tcs.back()));
            for (const QString& tc : tcs) QVERIFY2(tc.startsWith(a ? "01:00:0" : "07:30:0"), qPrintable(tc));
        }
    }

    // The chase driven by OLA's node: the cue at 01:00:00:00 fires on the first reading past it, the timer
    // anchored one frame in (the reading 01:00:00:01 at 25 fps), and a locate back fires nothing.
    void chaseDrivenByOla() {
        if (!olaInstalled()) QSKIP("OLA is not installed (Debian package ola)");
        QTemporaryDir config;
        writeOlaConfig(config);
        IngestorFixture f;
        RoomFixture room;
        Cuevane::Options cue;
        cue.timecodeCue = parseTimecodeLabel(QStringLiteral("01:00:00:00"));
        room.notifier->replaceAllTimers({Cuevane("Avant", 60000), Cuevane("Ouverture", 600000, cue)});
        TimecodeChase chase(*f.ingestor, *room.notifier, nullptr);
        chase.setSource({TimeCodeType::artnet, QStringLiteral("10.99.0.1")});
        chase.setEnabled(true);
        LogCapture logs;
        f.ingestor->configureProtocols(true, "any", false, false);
        f.ingestor->startListening();
        Olad olad(config.path());
        QVERIFY2(olad.waitReady(), olad.process.readAll().constData());
        for (const char* time : {"00:59:59:24", "01:00:00:01", "00:59:00:00", "01:00:00:01"}) {
            const size_t before = f.readings.size();
            QCOMPARE(QProcess::execute("ola_timecode", {"-f", "EBU", time}), 0);
            QVERIFY2(f.waitReadings(before + 1, 5000), time);
            if (QByteArray(time) == "01:00:00:01" && before == 1) {
                QCOMPARE(room.state().currentTimer()->title(), QStringLiteral("Ouverture"));
                QVERIFY(room.state().transport().running());
                QCOMPARE(room.state().transport().remainingMs(), 600000 - 40);
                QCOMPARE(room.state().transport().startedAt(), std::optional<int64_t>(f.readings.back().timestampUs() / 1000));
                room.notifier->pause();  // the operator stops it; the locate back must not start it again
            }
        }
        QVERIFY(!room.state().transport().running());
        QCOMPARE(logs.count("Suivi du timecode: départ de « Ouverture » au timecode 01:00:00:00 (Art-Net, UDP 6454 "
                            "(10.99.0.1), lu 01:00:00:01)"),
                 1);
    }

    // The chase driven by an RTP-MIDI session of the npm package playing from 01:00:00:00: the cue at
    // 01:00:01:00 fires within one frame of the time the sender was playing.
    void chaseDrivenByRtpMidi() {
        const QString script = rtpMidiSenderScript();
        if (script.isEmpty()) QSKIP("node or the npm rtpmidi package is missing (npm ci at the top of the project)");
        // Declared before the controller: its last commits, when it is torn down, still reach the observer.
        std::optional<int64_t> remainingAtFire;
        QString readingAtFire;
        IngestorFixture f;
        RoomFixture room;
        Cuevane::Options cue;
        cue.timecodeCue = parseTimecodeLabel(QStringLiteral("01:00:01:00"));
        room.notifier->replaceAllTimers({Cuevane("Chanson", 180000, cue)});
        TimecodeChase chase(*f.ingestor, *room.notifier, nullptr);
        chase.setSource({TimeCodeType::rtpMidi, QString()});
        chase.setEnabled(true);
        f.ingestor->configureProtocols(false, "any", false, true);
        f.ingestor->startListening();
        QObject::connect(room.notifier.get(), &RoomStateNotifier::committed, [&](const RoomStatePtr&, const RoomStatePtr& next) {
            if (next->transport().running() && !remainingAtFire) {
                remainingAtFire = next->transport().remainingMs();
                readingAtFire = f.readings.empty() ? QString() : f.readings.back().tc();
            }
        });
        QProcess sender;
        sender.setWorkingDirectory(QStringLiteral(CUEVANE_SOURCE_DIR));
        sender.start("node", {script, "127.0.0.1", "5004", "5304", "01:00:00:00", "Lecteur"});
        QVERIFY(sender.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return sender.state() == QProcess::NotRunning; }, 60000));
        QVERIFY2(sender.exitCode() == 0, sender.readAllStandardError().constData());
        QVERIFY2(remainingAtFire.has_value(), "the cue did not fire");
        // Fired on the first reading at or past the cue, which is within one frame of it.
        QVERIFY2(readingAtFire == "01:00:01:00" || readingAtFire == "01:00:01:01", qPrintable(readingAtFire));
        QVERIFY2(*remainingAtFire == 180000 || *remainingAtFire == 180000 - 40, qPrintable(QString::number(*remainingAtFire)));
        QCOMPARE(room.state().currentTimer()->title(), QStringLiteral("Chanson"));
    }

    void rtpMidiSessionFromTheNpmPackage() {
        const QString script = rtpMidiSenderScript();
        if (script.isEmpty()) QSKIP("node or the npm rtpmidi package is missing (npm ci at the top of the project)");
        IngestorFixture f;
        f.ingestor->configureProtocols(false, "any", false, true);
        LogCapture logs;
        f.ingestor->startListening();

        QProcess sender;
        sender.setWorkingDirectory(QStringLiteral(CUEVANE_SOURCE_DIR));
        sender.start("node", {script, "127.0.0.1", "5004", "5104"});
        QVERIFY(sender.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return sender.state() == QProcess::NotRunning; }, 60000));
        const QString err = QString::fromUtf8(sender.readAllStandardError());
        QVERIFY2(sender.exitCode() == 0, qPrintable(err));
        QTest::qWait(200);
        const QStringList sent = QString::fromUtf8(sender.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(sent.contains("DONE"));

        QVERIFY(logs.contains("Session RTP-MIDI ouverte: Régie test (127.0.0.1)"));
        QVERIFY(logs.contains("Session RTP-MIDI fermée: Régie test (127.0.0.1)"));

        // One reading per message sent: two Full Frames, 2 s of quarter frames at 25 fps (one per datagram)
        // and 2 s at 30 fps (four per datagram).
        QCOMPARE(f.readings.size(), size_t(2 + 2 * 25 * 4 + 2 * 30 * 4));
        QCOMPARE(f.readings.front().tc(), QStringLiteral("01:00:00:00"));
        QCOMPARE(f.readings.back().tc(), QStringLiteral("03:04:05:06"));
        QCOMPARE(f.readings.back().frameRate(), FrameRate::fps30);
        for (const auto& r : f.readings) QCOMPARE(r.source(), QStringLiteral("UDP 5004 (127.0.0.1)"));

        // Each quarter frame's reading is within one frame of the frame the sender was playing.
        struct Phase {
            MtcAssembler::Time start;
            int rate;
            size_t first;
            size_t count;
        };
        const Phase phases[] = {{{1, 0, 0, 0}, 1, 1, 200}, {{2, 0, 59, 0}, 3, 201, 240}};
        for (const Phase& p : phases) {
            for (size_t j = 7; j < p.count; ++j) {
                const TimeCodeSignal& r = f.readings[p.first + j];
                const auto playing = MtcAssembler::addFrames(p.start, int(j / 4), p.rate);
                bool close = false;
                for (int d = -1; d <= 1; ++d) close |= sameTime(parseTc(r.tc()), MtcAssembler::addFrames(playing, d, p.rate));
                QVERIFY2(close, qPrintable(QStringLiteral("quarter frame %1 read %2").arg(j).arg(r.tc())));
                QCOMPARE(r.frameRate(), p.rate == 1 ? FrameRate::fps25 : FrameRate::fps30);
            }
        }
        // The last reading of each stream shows where the sender stopped, within a frame.
        for (const QString& line : sent) {
            if (!line.startsWith("SENT LAST ")) continue;
            const QStringList parts = line.split(' ');
            const bool thirty = parts.value(3) == "3";
            const TimeCodeSignal& last = f.readings[thirty ? 200 + 240 : 200];
            bool close = false;
            for (int d = -1; d <= 1; ++d)
                close |= sameTime(parseTc(last.tc()), MtcAssembler::addFrames(parseTc(parts.value(2)), d, thirty ? 3 : 1));
            QVERIFY2(close, qPrintable(line + " read " + last.tc()));
        }
    }
};

CUEVANE_TEST_MAIN(TestTimecodeSenders)
#include "tst_timecode_senders.moc"
