/*
 * Drives a time code ingestor over real UDP sockets and checks the readings, log lines and open
 * ports that result. Packets are built byte by byte, sent to the ports that startListening opened,
 * and come back as entries in the fixture's readings or as captured log lines. Settings are stored
 * first and applied at the next start, so configureProtocols comes before startListening. Readings
 * are delivered through the event loop, so a test waits for what it expects, and lets the loop run
 * for a moment before it concludes that nothing came.
 */
#include "core/support/log.h"
#include "timecode_fixture.h"

#include <QNetworkDatagram>
#include <QSignalSpy>

using namespace cuevane;
using namespace cuevane::test;

namespace {
// The explicit length of 19 keeps the zero bytes, which would otherwise end the string right after
// the packet name. The last five bytes are frames, seconds, minutes, hours and rate type: 0A 1E 2D
// 01 reads 10, 30, 45, 1, hence the expected 01:45:30:10.
const QByteArray kArtTimeCode = QByteArray("Art-Net\0\0\x97\0\x0e\0\0\x0a\x1e\x2d\x01\x01", 19);

// Builds an AppleMIDI session packet: FF FF, a two-letter command, then version 2, the initiator
// token and the SSRC as big-endian 32-bit words. That makes 16 bytes before the tail. SSRC 0xABCD
// becomes 00 00 AB CD, which the handwritten packets below must repeat to belong to the same
// session.
QByteArray control(const char* command, uint32_t ssrc, const QByteArray& tail = "Peer\0") {
    QByteArray p("\xFF\xFF", 2);
    p += command;
    for (uint32_t v : {uint32_t(2), uint32_t(0x1234), ssrc})
        p.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return p + tail;
}
}  // namespace

class TestTimecodeIngestor : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The tests bind fixed ports
    // such as 6454 and 5004, which other programs on a shared network could hold.
    void init() { CUEVANE_REQUIRE_PRIVATE_NETWORK(); }

    // Pins the defaults that later tests lean on when they start without configuring anything and
    // expect 6454 alone to open.
    void newIngestorIsIdleWithArtNetOnly() {
        IngestorFixture f;
        QVERIFY(f.ingestor->enableArtNet());
        QVERIFY(!f.ingestor->enableProDjLink());
        QVERIFY(!f.ingestor->enableRtpMidi());
        QCOMPARE(f.ingestor->interfaceAddress(), QStringLiteral("any"));
        QVERIFY(!f.ingestor->isListening());
        QVERIFY(f.ingestor->openPorts().isEmpty());
    }

    void artNetReadingArrivesAfterTheHandler() {
        IngestorFixture f;
        LogCapture logs;
        f.ingestor->startListening();
        QCOMPARE(logs.lines(),
                 (QStringList{"Démarrage de l'écoute TimeCode...", "Écoute Art-Net TimeCode sur UDP 6454 (0.0.0.0)"}));
        QCOMPARE(f.ingestor->openPorts(), QList<quint16>{6454});
        sendDatagram(kArtTimeCode, 6454);
        QVERIFY(f.waitReadings(1));
        QCOMPARE(f.readings[0].tc(), QStringLiteral("01:45:30:10"));
        QCOMPARE(f.readings[0].source(), QStringLiteral("UDP 6454 (127.0.0.1)"));

        // Published after the handler has returned; nothing is replayed to a later subscriber.
        f.ingestor->_handleArtNetPacket(kArtTimeCode, "10.0.0.1");
        // The event loop has not run since the handler was called, so a reading published from
        // inside the handler would already make this 2.
        QCOMPARE(f.readings.size(), size_t(1));
        QVERIFY(f.waitReadings(2));
        QSignalSpy late(f.ingestor.get(), &TimeCodeIngestor::timeCodeStream);
        QTest::qWait(50);
        QCOMPARE(late.count(), 0);
    }

    void busyPortFailsOnlyItsProtocol() {
        QUdpSocket blocker;  // another program holding 50001 for itself
        QVERIFY(blocker.bind(QHostAddress::AnyIPv4, 50001, QUdpSocket::DontShareAddress));
        IngestorFixture f;
        // The switches are Art-Net, interface address, Pro DJ Link and RTP-MIDI, in that order.
        // Everything is on, so the one failed bind can be told apart from the ports that must
        // still open.
        f.ingestor->configureProtocols(true, "any", true, true);
        LogCapture logs;
        f.ingestor->startListening();
        QCOMPARE(logs.countStartingWith("Erreur de démarrage Pro DJ Link: "), 1);
        QVERIFY(logs.contains("Écoute RTP-MIDI sur UDP 5004 (0.0.0.0)"));
        QCOMPARE(f.ingestor->openPorts(), (QList<quint16>{6454, 5004, 5005}));
    }

    void badAddressesLogAndStayListening_data() {
        QTest::addColumn<QString>("address");
        // This row fails as text that is no IP address; the next one is well formed and fails only
        // when it is bound.
        QTest::newRow("not an address") << "régie";
        QTest::newRow("not of this machine") << "10.255.255.1";
    }
    void badAddressesLogAndStayListening() {
        QFETCH(QString, address);
        IngestorFixture f;
        f.ingestor->configureProtocols(true, address, false, true);
        LogCapture logs;
        f.ingestor->startListening();
        QCOMPARE(logs.countStartingWith("Erreur de démarrage Art-Net TimeCode: "), 1);
        QCOMPARE(logs.countStartingWith("Erreur de démarrage RTP-MIDI: "), 2);  // control and data ports
        QVERIFY(f.ingestor->openPorts().isEmpty());
        // Listening means started and not yet stopped, whatever the sockets did. With no port
        // open, a stop is therefore still a real stop and logs its line.
        QVERIFY(f.ingestor->isListening());
        logs.clear();
        f.ingestor->stopListening();
        QCOMPARE(logs.lines(), QStringList{"Arrêt de l'écoute TimeCode..."});
        QVERIFY(!f.ingestor->isListening());
    }

    void repeatedStartAndIdleStopDoNothing() {
        IngestorFixture f;
        f.ingestor->startListening();
        f.ingestor->configureProtocols(true, "any", true, true);
        // Captured only after the first start, so the list stays empty if the second start really
        // does nothing.
        LogCapture logs;
        f.ingestor->startListening();
        QVERIFY(logs.lines().isEmpty());
        // The protocols switched on between the two starts are not picked up while listening.
        QCOMPARE(f.ingestor->openPorts(), QList<quint16>{6454});
        f.ingestor->stopListening();
        logs.clear();
        f.ingestor->stopListening();
        QVERIFY(logs.lines().isEmpty());
        // The stored switches take effect at the next start.
        f.ingestor->startListening();
        QCOMPARE(f.ingestor->openPorts(), (QList<quint16>{6454, 50001, 5004, 5005}));
    }

    void artNetPortIsShared() {
        // A lighting node on the same machine (OLA, say) binds 6454 with address reuse too.
        QUdpSocket node;
        // The node binds first, so the ingestor has to join a port already in use. An exclusive
        // bind, as in busyPortFailsOnlyItsProtocol, would make it fail.
        QVERIFY(node.bind(QHostAddress::AnyIPv4, 6454, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        IngestorFixture f;
        f.ingestor->startListening();
        QCOMPARE(f.ingestor->openPorts(), QList<quint16>{6454});
    }

    void disposeClosesSocketsAndEndsTheStream() {
        IngestorFixture f;
        f.ingestor->configureProtocols(true, "any", true, true);
        f.ingestor->startListening();
        QSignalSpy closed(f.ingestor.get(), &TimeCodeIngestor::streamClosed);
        f.ingestor->dispose();
        QCOMPARE(closed.count(), 1);
        QVERIFY(f.ingestor->openPorts().isEmpty());
        f.ingestor->_handleArtNetPacket(kArtTimeCode, "10.0.0.1");
        // Publishing is deferred, so checking at once would pass even if the disposed ingestor had
        // queued a reading.
        QTest::qWait(20);
        QVERIFY(f.readings.empty());
        QUdpSocket again;  // the ports are free again
        QVERIFY(again.bind(QHostAddress::AnyIPv4, 6454, QUdpSocket::DontShareAddress));
    }

    // An AppleMIDI peer as the sender of a show controller plays it: invitation on both ports, clock
    // exchange, MIDI on the data port, goodbye.
    void rtpMidiSessionWithAPeer() {
        IngestorFixture f;
        f.ingestor->configureProtocols(false, "any", false, true);
        LogCapture logs;
        f.ingestor->startListening();
        QUdpSocket controlPort, dataPort;
        QVERIFY(controlPort.bind(QHostAddress::LocalHost, 5104));
        QVERIFY(dataPort.bind(QHostAddress::LocalHost, 5105));
        // Takes one reply and checks that it came from a session port. Any other origin yields a
        // marker text that fails the comparisons made on the result.
        auto answer = [](QUdpSocket& s) -> QByteArray {
            if (!s.hasPendingDatagrams() && !s.waitForReadyRead(2000)) return {};
            QByteArray b(int(s.pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 port = 0;
            s.readDatagram(b.data(), b.size(), &from, &port);
            return port == 5004 || port == 5005 ? b : QByteArray("wrong port");
        };
        sendDatagram(control("IN", 0xABCD), 5004, &controlPort);
        // This wait runs the event loop, which the blocking waitForReadyRead in the lambda does
        // not do for other sockets of the thread.
        QTRY_VERIFY(controlPort.hasPendingDatagrams());
        QVERIFY(answer(controlPort).startsWith(QByteArray("\xFF\xFFOK", 4)));
        QVERIFY(logs.contains("Session RTP-MIDI ouverte: Peer (127.0.0.1)"));
        sendDatagram(control("IN", 0xABCD), 5005, &dataPort);
        QTRY_VERIFY(dataPort.hasPendingDatagrams());
        // Skips the 16 bytes of signature, command and three words, leaving the session name with
        // its terminating zero.
        QCOMPARE(answer(dataPort).mid(16), QByteArray("Cuevane\0", 8));
        // The literal is split because C is a hex digit and would be read as part of the \xFF
        // escape. Twelve header bytes, with count 0 at index 8, and three 8-byte timestamps make
        // 36; the answer must carry count 1.
        sendDatagram(QByteArray("\xFF\xFF"
                                "CK\0\0\xAB\xCD\0\0\0\0",
                                12) +
                         QByteArray(24, '\x01'),
                     5005, &dataPort);
        QTRY_VERIFY(dataPort.hasPendingDatagrams());
        const QByteArray sync = answer(dataPort);
        QCOMPARE(sync.size(), 36);
        QCOMPARE(int(sync[8]), 1);

        // Two quarter frames in one datagram on the data port: logged, but no time is whole yet.
        const QByteArray midi = QByteArray("\x80\x61\0\1\0\0\0\0\0\0\xAB\xCD", 12) + QByteArray("\x05\xF1\x25\x00\xF1\x36", 6);
        // After the 12-byte RTP header, 05 is the length of the MIDI list: F1 25, a zero delta
        // time, F1 36. The high digit of each data byte is the piece number and the low one its
        // value, so 25 is piece 2 with data 5.
        sendDatagram(midi, 5005, &dataPort);
        QTRY_COMPARE(logs.count("RTP-MIDI MTC: Quarter Frame 2, Data 5") + logs.count("RTP-MIDI MTC: Quarter Frame 3, Data 6"),
                     2);
        QVERIFY(f.readings.empty());
        // A Full Frame is a whole time at once; the reading says which sender it came from.
        const QByteArray full =
            QByteArray("\x80\x61\0\2\0\0\0\0\0\0\xAB\xCD", 12) + QByteArray("\x0A\xF0\x7F\x7F\x01\x01\x21\x02\x03\x04\xF7", 11);
        // Length 0A covers F0 to F7. The hour byte 21 holds the rate in bits 5 and 6 (1, 25 fps)
        // and the hour in the low five bits (1), giving 01:02:03:04.
        sendDatagram(full, 5005, &dataPort);
        QVERIFY(f.waitReadings(1));
        QCOMPARE(f.readings[0].tc(), QStringLiteral("01:02:03:04"));
        // The source names the control port although the data came in on 5005; the sender keeps
        // the peer's real data port.
        QCOMPARE(f.readings[0].source(), QStringLiteral("UDP 5004 (127.0.0.1)"));
        QCOMPARE(f.readings[0].sender(), QStringLiteral("127.0.0.1:5105"));

        sendDatagram(control("BY", 0xABCD, {}), 5004, &controlPort);
        QTRY_VERIFY(logs.contains("Session RTP-MIDI fermée: Peer (127.0.0.1)"));
        // Turned off: both ports are closed.
        f.ingestor->stopListening();
        f.ingestor->configureProtocols(true, "any", false, false);
        f.ingestor->startListening();
        QCOMPARE(f.ingestor->openPorts(), QList<quint16>{6454});
    }

    // With an interface chosen, its broadcasts arrive (the limited broadcast too) and other interfaces'
    // datagrams do not.
    void chosenInterfaceGetsItsBroadcasts() {
        IngestorFixture f;
        f.ingestor->configureProtocols(true, QStringLiteral("127.0.0.1"), false, false);
        LogCapture logs;
        f.ingestor->startListening();
        QVERIFY(logs.contains("Écoute Art-Net TimeCode sur UDP 6454 (127.0.0.1)"));
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
        for (const char* to : {"127.255.255.255", "127.0.0.1"}) {
            const size_t before = f.readings.size();
            sender.writeDatagram(kArtTimeCode, QHostAddress(QString::fromLatin1(to)), 6454);
            QVERIFY2(f.waitReadings(before + 1), to);
        }
        // Sent to this machine's other network (the private network's veth): not the chosen interface.
        const size_t before = f.readings.size();
        QUdpSocket other;
        if (other.bind(QHostAddress(QStringLiteral("10.99.0.1")), 0)) {
            other.writeDatagram(kArtTimeCode, QHostAddress(QStringLiteral("10.99.0.1")), 6454);
            other.waitForBytesWritten(1000);
            // Serves as a marker: once it has arrived, the earlier datagram had its chance too, so
            // exactly one new reading shows that the other was dropped.
            sender.writeDatagram(kArtTimeCode, QHostAddress::LocalHost, 6454);  // then one that counts
            QVERIFY(f.waitReadings(before + 1));
            QTest::qWait(50);
            QCOMPARE(f.readings.size(), before + 1);
        }
        // An address this machine does not have fails as binding it always did.
        f.ingestor->stopListening();
        f.ingestor->configureProtocols(true, QStringLiteral("10.123.45.67"), false, false);
        logs.clear();
        f.ingestor->startListening();
        QVERIFY(logs.countStartingWith("Erreur de démarrage Art-Net TimeCode: SocketException: ") == 1);
        QVERIFY(f.ingestor->openPorts().isEmpty());
    }

    void stopClosesOpenSessions() {
        IngestorFixture f;
        f.ingestor->configureProtocols(false, "any", false, true);
        f.ingestor->startListening();
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        LogCapture logs;
        // An invitation on the control port alone already opens a session, so the data port is not
        // needed here.
        sendDatagram(control("IN", 7, "Console\0"), 5004, &peer);
        QTRY_VERIFY(logs.contains("Session RTP-MIDI ouverte: Console (127.0.0.1)"));
        f.ingestor->stopListening();
        QVERIFY(logs.contains("Session RTP-MIDI fermée: Console (127.0.0.1)"));
        // Leaves time for a goodbye to arrive, so that the count of pending datagrams below means
        // something.
        QTest::qWait(50);
        QVERIFY(peer.hasPendingDatagrams());  // the OK, and nothing else: no goodbye is sent
        peer.receiveDatagram();
        QVERIFY(!peer.hasPendingDatagrams());
    }
};

CUEVANE_TEST_MAIN(TestTimecodeIngestor)
#include "tst_timecode_ingestor.moc"
