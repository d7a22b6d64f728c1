/*
 * Builds datagrams byte by byte, hands them to the Art-Net, Pro DJ Link and RTP-MIDI decoders and
 * compares the readings and log lines that come back. The first two decoders need nothing but the
 * datagram, an address and a time. RTP-MIDI goes through two stages: a parser turns a datagram
 * into MTC messages, then an assembler that lives across datagrams joins quarter frames into
 * times, separately for each sender. The AppleMIDI responder, which answers the session handshake,
 * is driven on its own with invented clock values. The last test sends cut, oversized and random
 * input through all of them.
 */
#include "core/support/json.h"
#include "test_environment.h"
#include "timecode/applemidi_session.h"
#include "timecode/artnet_decoder.h"
#include "timecode/mtc_assembler.h"
#include "timecode/prodjlink_decoder.h"
#include "timecode/rtpmidi_decoder.h"

#include <QRandomGenerator>

using namespace cuevane;
using namespace cuevane::test;

namespace {
// Microseconds, like the timestamps of the signals. It is passed in as the arrival time, so a
// decoder must hand it back unchanged instead of reading a clock.
constexpr int64_t kNow = 1'700'000'000'123'456;

// Takes ints so that values above 0x7F can be listed without a narrowing error. Appending one at a
// time keeps zero bytes, which a C string would end at.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}
// Arguments read hours first, but the packet carries frames, seconds, minutes, hours at offsets 14
// to 17 and the type at 18, 19 bytes in all. The explicit length 8 keeps the zero that ends the
// identifier.
QByteArray artNetPacket(int type, int hours = 1, int minutes = 45, int seconds = 30, int frames = 10) {
    return QByteArray("Art-Net\0", 8) + bytes({0x00, 0x97, 0x00, 0x0E, 0x00, 0x00, frames, seconds, minutes, hours, type});
}
// Twelve bytes: 0x80 is RTP version 2 with no CSRC or extension, 0x61 is payload type 97, and the
// last four are the SSRC, which the session tests overwrite.
QByteArray rtpHeader() { return bytes({0x80, 0x61, 0x12, 0x34, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD}); }
// An RFC 6295 command section: header byte with the length, then the commands as given.
QByteArray rtpMidi(const QByteArray& commands, bool firstHasDelta = false) {
    // The length has four bits here, so commands may hold at most 15 bytes; a longer list would
    // spill into the flag bits. 0x20 says that a delta time precedes the first command.
    return rtpHeader() + char((firstHasDelta ? 0x20 : 0) | commands.size()) + commands;
}
// The eight quarter frames of hh:mm:ss:ff at rate code r, data bytes only.
QList<int> quarterFrames(int h, int m, int s, int f, int r) {
    // The high nibble is the piece number, the low one its data. The last piece shares its nibble
    // between the top bit of the hours and the rate: 23 h at rate 0 gives 0x67 and 0x71, 1 h at
    // rate 1 gives 0x61 and 0x72.
    return {0x00 | (f & 0x0F), 0x10 | (f >> 4), 0x20 | (s & 0x0F), 0x30 | (s >> 4),
            0x40 | (m & 0x0F), 0x50 | (m >> 4), 0x60 | (h & 0x0F), 0x70 | (h >> 4) | (r << 1)};
}
// The type byte lands at 0x0a and the name fills 20 bytes, so the next field starts at 0x1f. The
// playhead is the second of the big-endian words that start at 0x24, hence bytes 0x28 to 0x2b.
QByteArray position(uint32_t ms, uint8_t type = 0x0b) {
    QByteArray p = QByteArray("Qspt1WmJOL", 10) + char(type) + QByteArray("CDJ-3000", 8).leftJustified(20, '\0');
    p.append(char(1)).append(char(0)).append(char(2)).append(char(0)).append(char(0x1c));  // 0x1f..0x23
    p = p.leftJustified(0x24, '\0');
    for (uint32_t v : {uint32_t(300), ms, uint32_t(0), uint32_t(1280)})
        p.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return p.leftJustified(0x3c, '\0');
}
// Each reading within `tolerance` frames of what was playing when it came.
bool closeToPlaying(const QStringList& shown, const QStringList& expected, int rate, int tolerance = 1) {
    // Times are compared as fields after shifting the expected one, so addFrames deals with
    // midnight and dropped numbers. At rate 0, a shown 00:00:00:00 is within one frame of
    // 23:59:59:23.
    const auto frameOf = [](const QString& tc) {
        const QStringList q = tc.split(':');
        return MtcAssembler::Time{q[0].toInt(), q[1].toInt(), q[2].toInt(), q[3].toInt()};
    };
    // The expected list must be at least as long as the shown one; callers append to both
    // together. Empty lists pass, so a caller has to make sure by itself that something was shown.
    for (int i = 0; i < shown.size(); ++i) {
        const auto a = frameOf(shown[i]);
        bool close = false;
        for (int d = -tolerance; d <= tolerance; ++d) {
            const auto b = MtcAssembler::addFrames(frameOf(expected[i]), d, rate);
            close |= a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds && a.frames == b.frames;
        }
        if (!close) {
            qWarning("#%d shows %s, playing %s", i, qPrintable(shown[i]), qPrintable(expected[i]));
            return false;
        }
    }
    return true;
}

QStringList tcs(const DecodeOutput& out) {
    QStringList l;
    for (const auto& r : out.readings) l << r.tc();
    return l;
}
}  // namespace

// The class has no data members: each test makes its own assembler or responder, so none depends
// on what ran before it. Qt Test runs a method once for each row of the method with the same name
// and _data.
class TestTimecodeDecoders : public QObject {
    Q_OBJECT
private slots:
    // The timestamp goes in as microseconds and comes out as whole milliseconds, rounded down:
    // 1500 becomes 1. Comparing the whole text also fixes the order of the keys.
    void signalJson() {
        const TimeCodeSignal s(TimeCodeType::rtpMidi, "01:02:03:04", FrameRate::fps2997, true, "UDP 5004 (10.0.0.2)", 1500);
        QCOMPARE(
            QString::fromStdString(dumpCompact(s.toJson())),
            QStringLiteral(
                R"j({"type":"RTPMIDI","tc":"01:02:03:04","fps":"29.97","drop":true,"source":"UDP 5004 (10.0.0.2)","timestamp":1})j"));
        QCOMPARE(timeCodeTypeText(TimeCodeType::proDjLink), QStringLiteral("TimeCodeType.proDjLink"));
        QCOMPARE(frameRateText(FrameRate::fps2997), QStringLiteral("FrameRate.fps2997"));
        QCOMPARE(_stringToFrameRate("29.97"), FrameRate::fps2997);
        // An unknown label falls back to 25 fps instead of failing.
        QCOMPARE(_stringToFrameRate("UNKNOWN"), FrameRate::fps25);
    }

    void artNetDecoding_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("tc");  // empty: nothing
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("drop");
        QTest::newRow("25") << artNetPacket(1) << "01:45:30:10" << int(FrameRate::fps25) << false;
        QTest::newRow("29.97 drop") << artNetPacket(2) << "01:45:30:10" << int(FrameRate::fps2997) << true;
        QTest::newRow("24") << artNetPacket(0) << "01:45:30:10" << int(FrameRate::fps24) << false;
        QTest::newRow("30") << artNetPacket(3) << "01:45:30:10" << int(FrameRate::fps30) << false;
        QTest::newRow("unknown type") << artNetPacket(9) << "01:45:30:10" << int(FrameRate::fps25) << false;
        // Out-of-range fields pass through as they came. Two digits are a minimum width, so 7
        // becomes 07 while 123 keeps its three digits.
        QTest::newRow("no range test") << artNetPacket(1, 25, 61, 123, 7) << "25:61:123:07" << int(FrameRate::fps25) << false;
        QTest::newRow("trailing bytes") << artNetPacket(1) + "xyz"
                                        << "01:45:30:10" << int(FrameRate::fps25) << false;
        // One byte short of the full 19: the missing one is the type, so the time itself is still
        // complete and the packet must be refused all the same.
        QTest::newRow("18 bytes") << artNetPacket(1).left(18) << "" << 0 << false;
        QTest::newRow("other opcode") << QByteArray(artNetPacket(1)).replace(8, 2, bytes({0x00, 0x20})) << "" << 0 << false;
        // Offset 11 is the low byte of the protocol revision, 14 in the packets that are accepted.
        QTest::newRow("revision 13") << QByteArray(artNetPacket(1)).replace(11, 1, bytes({13})) << "" << 0 << false;
        QTest::newRow("identifier") << QByteArray(artNetPacket(1)).replace(0, 1, "B") << "" << 0 << false;
    }
    void artNetDecoding() {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, tc);
        const DecodeOutput out = decodeArtNet(datagram, "192.168.1.20", kNow);
        QVERIFY(out.logLines.isEmpty());
        // Rows with no expected time stop here, so their rate and drop columns are mere fillers
        // and are not compared.
        if (tc.isEmpty()) {
            QVERIFY(out.readings.isEmpty());
            return;
        }
        QCOMPARE(out.readings.size(), 1);
        const TimeCodeSignal& r = out.readings.first();
        QCOMPARE(r.type(), TimeCodeType::artnet);
        QCOMPARE(r.tc(), tc);
        QTEST(int(r.frameRate()), "rate");
        QTEST(r.drop(), "drop");
        QCOMPARE(r.source(), QStringLiteral("UDP 6454 (192.168.1.20)"));
        QCOMPARE(r.timestampUs(), kNow);
    }

    void proDjLink_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("tc");
        // 20 bytes, with hours, minutes, seconds and frames as the last four. Cutting to 19
        // therefore loses just the frames.
        const QByteArray simple = QByteArray("Qspt") + QByteArray(12, '\0') + bytes({1, 2, 3, 4});
        QTest::newRow("short form") << simple << "01:02:03:04";
        QTest::newRow("short form cut") << simple.left(19) << "";
        QTest::newRow("not Qspt") << QByteArray("Qspx") + simple.mid(4) << "";
        // Real packets: the playhead of the absolute position packet, at 25 fps.
        QTest::newRow("position 0") << position(0) << "00:00:00:00";
        // 3665480 ms is 1 h 1 min 5 s and 480 ms; at 40 ms a frame that is frame 12.
        QTest::newRow("position 1:01:05.480") << position(3665480) << "01:01:05:12";
        // 999 / 40 is 24.975. The frame is cut down to 24, since rounding up would give a frame 25
        // that does not exist at 25 fps.
        QTest::newRow("position 59.999") << position(59999) << "00:00:59:24";
        // The cut leaves offsets 0 to 0x2a, so the lowest byte of the playhead is missing.
        QTest::newRow("position too short") << position(1000).left(0x2b) << "";
        // Other packet types of the port (beat 0x28, on-air 0x03, fader start 0x02) carry no playhead.
        QTest::newRow("beat packet") << position(1000, 0x28) << "";
        QTest::newRow("channels on air") << position(1000, 0x03).left(0x2d) << "";
        QTest::newRow("header only") << QByteArray("Qspt1WmJOL", 10) << "";
    }
    void proDjLink() {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, tc);
        const DecodeOutput out = decodeProDjLink(datagram, "10.0.0.9", kNow);
        if (tc.isEmpty()) {
            QVERIFY(out.readings.isEmpty());
            QVERIFY(out.logLines.isEmpty());
            return;
        }
        QCOMPARE(tcs(out), QStringList{tc});
        QCOMPARE(out.readings.first().frameRate(), FrameRate::fps25);
        QVERIFY(!out.readings.first().drop());
        QCOMPARE(out.readings.first().source(), QStringLiteral("UDP 50001 (10.0.0.9)"));
        QCOMPARE(out.logLines, QStringList{"Pro DJ Link TC: " + tc});
    }

    // The messages found, as "q<data>" for quarter frames and "f<hh:mm:ss:ff>/<rate>" for full frames.
    void rtpMidiParsing_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QStringList>("messages");
        const QByteArray zeros = QByteArray(12, '\0');
        // A header byte of zero announces an empty command section. The pair is then found by
        // scanning the bytes, not by parsing. Data is shown in decimal: 0x25 is 37.
        QTest::newRow("zero header, F1 at 14") << rtpHeader() + bytes({0, 0, 0xF1, 0x25}) << QStringList{"q37"};
        // 0xE1 is payload type 97 with the marker bit 0x80 set, so the type has to be compared
        // without that bit.
        QTest::newRow("marker bit") << bytes({0x80, 0xE1}) + QByteArray(12, '\0') + bytes({0xF1, 0x25}) << QStringList{"q37"};
        QTest::newRow("payload type 96") << bytes({0x80, 0x60}) + QByteArray(12, '\0') + bytes({0xF1, 0x25}) << QStringList{};
        QTest::newRow("version 1") << bytes({0x40, 0x61}) + QByteArray(12, '\0') + bytes({0xF1, 0x25}) << QStringList{};
        QTest::newRow("F1 last byte only") << rtpHeader() + bytes({0, 0, 0, 0xF1}) << QStringList{};
        // The pair sits where the next row has it, but the header byte announces no commands. The
        // scan does find a pair at this offset in longer datagrams; with 15 bytes in all it gives
        // nothing.
        QTest::newRow("15 bytes") << rtpHeader() + bytes({0, 0xF1, 0x25}) << QStringList{};
        QTest::newRow("one quarter frame, 15 bytes as senders send it") << rtpMidi(bytes({0xF1, 0x25})) << QStringList{"q37"};
        // Read as a section header, 0xF1 0x13 means a 12-bit length of 0x113, or 275 bytes, far
        // past the end. The scan then takes the same two bytes as a quarter frame with data 19.
        QTest::newRow("F1 as header byte") << rtpHeader() + bytes({0xF1, 0x13, 0, 0}) << QStringList{"q19"};
        QTest::newRow("two unparsed quarter frames: the first")
            << rtpHeader() + bytes({0, 0xF1, 0x01, 0xF1, 0x12}) << QStringList{"q1"};
        // Parsed by RFC 6295: every quarter frame, in order.
        QTest::newRow("four quarter frames with delta times")
            << rtpMidi(bytes({0xF1, 0x00, 0x00, 0xF1, 0x11, 0x81, 0x00, 0xF1, 0x22, 0x00, 0xF1, 0x33}))
            << QStringList{"q0", "q17", "q34", "q51"};
        // F1 is sent once. After each zero delta time comes a byte with its high bit clear, which
        // is data for the status still in force.
        QTest::newRow("quarter frames in running status")
            << rtpMidi(bytes({0xF1, 0x00, 0x00, 0x11, 0x00, 0x22})) << QStringList{"q0", "q17", "q34"};
        // The flag in the header byte makes 0x05 a delta time. Without it, that byte would be read
        // as the start of a command.
        QTest::newRow("first with a delta time")
            << rtpMidi(bytes({0x05, 0xF1, 0x44, 0x00, 0xF1, 0x55}), true) << QStringList{"q68", "q85"};
        // To reach the F1, the parser has to know that a note-on takes two data bytes, also for
        // the second note, which is sent without its status byte.
        QTest::newRow("running status before")
            << rtpMidi(bytes({0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64, 0x00, 0xF1, 0x61})) << QStringList{"q97"};
        QTest::newRow("real time inside") << rtpMidi(bytes({0xF8, 0x00, 0xF1, 0x70})) << QStringList{"q112"};
        // The hours byte holds the rate in bits 5 and 6 and the hour in the low five: 0x21 is rate
        // 1, hour 1. In the next row 0x4A is rate 2, hour 10.
        QTest::newRow("full frame") << rtpMidi(bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}))
                                    << QStringList{"f01:02:03:04/1"};
        QTest::newRow("full frame 29.97") << rtpMidi(bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x4A, 0x3B, 0x3B, 0x1D, 0xF7}))
                                          << QStringList{"f10:59:59:29/2"};
        // A system exclusive message of another kind is skipped up to its F7, and parsing goes on
        // with the command after it.
        QTest::newRow("other sysex") << rtpMidi(bytes({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0x00, 0xF1, 0x02}))
                                     << QStringList{"q2"};
        // With 0x80 set, the length takes 12 bits: the low nibble of the first byte, then the
        // whole second byte, here 2.
        QTest::newRow("big length") << rtpHeader() + bytes({0x80, 0x02, 0xF1, 0x03}) << QStringList{"q3"};
        QTest::newRow("length beyond datagram: the scan") << rtpHeader() + bytes({0x0F, 0xF1, 0x07, 0x00}) << QStringList{"q7"};
        // 0x85 cannot be a data byte, so parsing the section fails. The scan takes the byte after
        // F1 as it stands, which is how a value above 127 comes out.
        QTest::newRow("data byte with high bit: the scan")
            << rtpMidi(bytes({0xF1, 0x85, 0x00, 0xF1, 0x06})) << QStringList{"q133"};
        QTest::newRow("journal after the section")
            << rtpHeader() + char(0x40 | 2) + bytes({0xF1, 0x10}) + bytes({0x80, 0x00, 0x01}) << QStringList{"q16"};
        // A section that reads and holds no MTC: the F1 pairs of its recovery journal are old news.
        QTest::newRow("note on, F1 pairs in the journal")
            << rtpHeader() + char(0x40 | 3) + bytes({0x90, 0x3C, 0x64}) + bytes({0xF1, 0x25, 0xF1, 0x34}) << QStringList{};
        // The pair is at offset 14, where the zero header row finds one. Here the section parses,
        // so the scan must not run even though no MTC was found.
        QTest::newRow("MIDI clock, F1 pair in the journal")
            << rtpHeader() + char(0x40 | 1) + bytes({0xF8}) + bytes({0xF1, 0x25, 0x00}) << QStringList{};
    }
    void rtpMidiParsing() {
        QFETCH(QByteArray, datagram);
        QStringList found;
        for (const MtcMessage& m : parseRtpMidi(datagram)) {
            if (m.kind == MtcMessage::quarterFrame) found << "q" + QString::number(m.data);
            else found << "f" + timeCodeText(m.hours, m.minutes, m.seconds, m.frames) + "/" + QString::number(m.rateCode);
        }
        QTEST(found, "messages");
    }

    // A lone quarter frame is logged but read as nothing: no time is known yet (no 00:00:00:00 at 25 fps).
    void noReadingBeforeAWholeTime() {
        // The same assembler serves both calls: the lone piece it holds must not disturb the full
        // frame that follows.
        MtcAssembler mtc;
        const DecodeOutput out = decodeRtpMidi(rtpHeader() + bytes({0, 0, 0xF1, 0x25}), "10.1.1.1:5004", "10.1.1.1", kNow, mtc);
        QVERIFY(out.readings.isEmpty());
        // 0x25 splits into piece number 2 and data 5.
        QCOMPARE(out.logLines, QStringList{"RTP-MIDI MTC: Quarter Frame 2, Data 5"});
        const DecodeOutput full = decodeRtpMidi(rtpMidi(bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7})),
                                                "10.1.1.1:5004", "10.1.1.1", kNow, mtc);
        QCOMPARE(tcs(full), QStringList{"01:02:03:04"});
        QCOMPARE(full.readings.first().frameRate(), FrameRate::fps30);
        QCOMPARE(full.readings.first().source(), QStringLiteral("UDP 5004 (10.1.1.1)"));
        // The sender keeps the remote port and tells sessions apart; the source shown to the user
        // has the address alone beside the receiving port.
        QCOMPARE(full.readings.first().sender(), QStringLiteral("10.1.1.1:5004"));
    }

    // A stream of quarter frames, one per datagram as senders send them: from the first whole set on, each
    // reading shows the time being played, within a frame.
    void mtcAssembly_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("frames");
        QTest::newRow("25") << 1 << "01:02:03:04" << 60;
        QTest::newRow("30 across a minute") << 3 << "00:59:59:20" << 40;
        QTest::newRow("24 across midnight") << 0 << "23:59:59:20" << 12;
        // The start is four frames before the minute, so the numbers 00:01:00:00 and 00:01:00:01
        // are skipped during the run.
        QTest::newRow("29.97 drop across a minute") << 2 << "00:00:59:26" << 12;
    }
    void mtcAssembly() {
        QFETCH(int, rate);
        QFETCH(QString, start);
        QFETCH(int, frames);
        const QStringList p = start.split(':');
        MtcAssembler::Time t{p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()};
        MtcAssembler mtc;
        QStringList shown;
        QStringList expected;
        // Sets start on even frames; each frame carries four quarter frames.
        for (int f = 0; f < frames; f += 2) {
            const QList<int> qf = quarterFrames(t.hours, t.minutes, t.seconds, t.frames, rate);
            for (int i = 0; i < 8; ++i) {
                DecodeOutput out;
                // A new output for each piece shows exactly what that piece produced, because
                // apply adds to the output it is given.
                mtc.apply({MtcMessage::quarterFrame, uint8_t(qf[i])}, "s", "s", kNow, out);
                if (f == 0 && i < 7) {
                    QVERIFY(out.readings.isEmpty());  // nothing read before the first whole set
                    continue;
                }
                // From the eighth piece on, each one must give a reading: 60 frames are 30 sets or
                // 240 pieces, hence 233 readings.
                shown << out.readings.first().tc();
                // The frame being played when quarter frame i arrives: the set's frame plus i / 4 ... and the
                // next one once its last piece is in.
                const MtcAssembler::Time playing = MtcAssembler::addFrames(t, (i + 1) / 4, rate);
                // By integer division the offset is 0 for pieces 0 to 2, 1 for pieces 3 to 6 and 2
                // for piece 7. A set is thus two frames old by the time it is complete.
                expected << timeCodeText(playing.hours, playing.minutes, playing.seconds, playing.frames);
                // The MTC rate code is the index: 0 to 3 for 24, 25, 29.97 and 30.
                QCOMPARE(out.readings.first().frameRate(),
                         (std::array{FrameRate::fps24, FrameRate::fps25, FrameRate::fps2997, FrameRate::fps30})[rate]);
                QCOMPARE(out.readings.first().drop(), rate == 2);
            }
            // A set spans two frames. Stepping through addFrames keeps the numbers valid at rate
            // 2: 00:00:59:28 is followed by 00:01:00:02, again an even frame.
            t = MtcAssembler::addFrames(t, 2, rate);
        }
        QVERIFY(closeToPlaying(shown, expected, rate));
    }

    // A sender that rewinds sends each set from piece 7 down to 0: the reading follows it back.
    void mtcPlayedBackwards() {
        MtcAssembler mtc;
        MtcAssembler::Time t{1, 0, 10, 0};
        QStringList shown, expected;
        for (int f = 0; f < 40; f += 2) {
            const QList<int> qf = quarterFrames(t.hours, t.minutes, t.seconds, t.frames, 1);
            for (int i = 7; i >= 0; --i) {
                DecodeOutput out;
                mtc.apply({MtcMessage::quarterFrame, uint8_t(qf[i])}, "s", "s", kNow, out);
                // The pieces before the first whole set are passed over. Nothing is appended to
                // either list then, so the indexes stay aligned.
                if (out.readings.isEmpty()) continue;
                shown << out.readings.first().tc();
                // The forward rule mirrored: pieces 7 to 5 subtract nothing, 4 to 1 subtract one
                // frame, and piece 0, the last to come, subtracts two.
                const auto playing = MtcAssembler::addFrames(t, -((8 - i) / 4), 1);
                expected << timeCodeText(playing.hours, playing.minutes, playing.seconds, playing.frames);
            }
            t = MtcAssembler::addFrames(t, -2, 1);
        }
        // The comparison below accepts empty lists, so this makes sure there was something to
        // compare. The 20 sets hold 160 pieces.
        QVERIFY(shown.size() > 100);
        QVERIFY(closeToPlaying(shown, expected, 1, 2));
        // Comparing text is enough for the direction: the fields have fixed width and the run from
        // 01:00:10:00 does not reach midnight.
        QVERIFY(shown.last() < shown.first());
    }

    // Two sessions from one machine (two programs, two ports) are assembled apart.
    void twoSendersOfOneAddress() {
        MtcAssembler mtc;
        const QList<int> a = quarterFrames(1, 0, 0, 0, 1), b = quarterFrames(7, 30, 0, 0, 1);
        DecodeOutput out;
        for (int i = 0; i < 8; ++i) {
            mtc.apply({MtcMessage::quarterFrame, uint8_t(a[i])}, "127.0.0.1:50001", "127.0.0.1", kNow, out);
            mtc.apply({MtcMessage::quarterFrame, uint8_t(b[i])}, "127.0.0.1:50002", "127.0.0.1", kNow, out);
        }
        // The pieces alternate, so one shared assembly would see each number twice and mix both
        // times. Kept apart, each sender completes one set, read as its own time plus two frames.
        QCOMPARE(tcs(out), (QStringList{"01:00:00:02", "07:30:00:02"}));
        QCOMPARE(out.readings[0].sender(), QStringLiteral("127.0.0.1:50001"));
        QCOMPARE(out.readings[1].sender(), QStringLiteral("127.0.0.1:50002"));
    }

    // The last two arguments of addFrames are the step and the MTC rate code. In the third case
    // rate 1 makes frame 24 the last of its second, so one step carries through to midnight.
    void mtcDropFrameNumbers() {
        // 00:00:59:29 + 1 frame skips 00:01:00:00 and :01; the tenth minute does not skip.
        const auto next = MtcAssembler::addFrames({0, 0, 59, 29}, 1, 2);
        QCOMPARE(timeCodeText(next.hours, next.minutes, next.seconds, next.frames), QStringLiteral("00:01:00:02"));
        const auto tenth = MtcAssembler::addFrames({0, 9, 59, 29}, 1, 2);
        QCOMPARE(timeCodeText(tenth.hours, tenth.minutes, tenth.seconds, tenth.frames), QStringLiteral("00:10:00:00"));
        const auto wrap = MtcAssembler::addFrames({23, 59, 59, 24}, 1, 1);
        QCOMPARE(timeCodeText(wrap.hours, wrap.minutes, wrap.seconds, wrap.frames), QStringLiteral("00:00:00:00"));
    }

    void mtcRestartsOnWrongOrderAndTakesFullFrames() {
        MtcAssembler mtc;
        // The assembler outlives each call, so a call continues where the last one for that sender
        // stopped. The result is the last reading of this call alone, or none if its pieces gave
        // nothing.
        auto feed = [&](const QList<int>& data, const QString& sender = "a") {
            DecodeOutput out;
            for (int d : data) mtc.apply({MtcMessage::quarterFrame, uint8_t(d)}, sender, sender, kNow, out);
            return out.readings.isEmpty() ? QStringLiteral("none") : out.readings.last().tc();
        };
        QList<int> set = quarterFrames(1, 0, 0, 0, 1);
        QList<int> lost = set;
        lost.removeAt(5);  // a piece lost: nothing whole from this set
        QCOMPARE(feed(lost), QStringLiteral("none"));
        // The seven pieces left over from the broken set do not spoil the next one, which starts
        // again from piece 0.
        QCOMPARE(feed(set), QStringLiteral("01:00:00:02"));
        // Pieces of the next set out of order restart the assembly; the shown time stays whole.
        const QList<int> next = quarterFrames(1, 0, 0, 2, 1);
        QCOMPARE(feed({next[0], next[1], next[2], next[4]}), QStringLiteral("01:00:00:02"));
        // Piece 3 did not arrive, so these three complete nothing. The whole set would have read
        // 01:00:00:04.
        QCOMPARE(feed({next[5], next[6], next[7]}), QStringLiteral("01:00:00:02"));
        // Senders are kept apart.
        QCOMPARE(feed(set.mid(0, 3), "b"), QStringLiteral("none"));
        // A Full Frame (a locate, a stop) sets the time at once.
        DecodeOutput out;
        // After the kind and an unused data byte come hours, minutes, seconds, frames and rate
        // code. The time is taken as sent, without the two frames added to an assembled set.
        mtc.apply({MtcMessage::fullFrame, 0, 2, 30, 0, 12, 3}, "a", "a", kNow, out);
        QCOMPARE(tcs(out), QStringList{"02:30:00:12"});
        QCOMPARE(out.readings.first().frameRate(), FrameRate::fps30);
        QCOMPARE(out.logLines, QStringList{"RTP-MIDI MTC: Full Frame 02:30:00:12"});
    }

    void appleMidiSession() {
        // The number is the responder's own SSRC; it comes back as bytes 1, 2, 3, 4 in the
        // replies.
        AppleMidiResponder responder(0x01020304);
        // Signature, command, protocol version 2, token and the peer's SSRC, then the name. The
        // length 11 counts two bytes for the accented letter in UTF-8 and includes the closing
        // zero.
        const QByteArray invitation = bytes({0xFF, 0xFF, 'I', 'N', 0, 0, 0, 2, 0xCA, 0xFE, 0xBA, 0xBE, 0x11, 0x22, 0x33, 0x44}) +
                                      QByteArray("Régie\nson\0", 11);
        // The data port follows only an invitation accepted on the control port.
        QVERIFY(responder.handle(invitation, "10.0.0.5", true, 0).reply.isEmpty());
        auto control = responder.handle(invitation, "10.0.0.5", false, 0);
        // The reply repeats the peer's token, by which the peer matches it to its invitation, but
        // carries the responder's SSRC and name.
        QCOMPARE(control.reply,
                 bytes({0xFF, 0xFF, 'O', 'K', 0, 0, 0, 2, 0xCA, 0xFE, 0xBA, 0xBE, 1, 2, 3, 4}) + QByteArray("Cuevane\0", 8));
        // The line break in the peer's name is logged as a backslash and an n, so a name cannot
        // split a log line in two.
        QCOMPARE(control.logLines, QStringList{"Session RTP-MIDI ouverte: Régie\\nson (10.0.0.5)"});
        auto data = responder.handle(invitation, "10.0.0.5", true, 0);
        QCOMPARE(data.reply, control.reply);
        QVERIFY(data.logLines.isEmpty());
        QVERIFY(responder.handle(invitation, "10.0.0.5", false, 0).logLines.isEmpty());  // a repeated invitation

        // A clock message of 36 bytes: SSRC, count 0, three bytes of padding and three 8-byte
        // timestamps, of which the first alone is filled in.
        QByteArray sync = bytes({0xFF, 0xFF, 'C', 'K', 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}) +
                          bytes({0, 0, 0, 0, 0, 0, 0x30, 0x39}) + QByteArray(16, '\0');
        const auto answer = responder.handle(sync, "10.0.0.5", true, 0x0102030405ull);
        // Count 0 is answered with count 1: the peer's timestamp is returned as it came, the
        // second takes the local clock passed to handle, and the third stays zero.
        QCOMPARE(answer.reply, bytes({0xFF, 0xFF, 'C', 'K', 1,    2,    3, 4, 1, 0,    0,    0,    0,    0,
                                      0,    0,    0,   0,   0x30, 0x39, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05}) +
                                   QByteArray(8, '\0'));
        // Count 2 ends the exchange, so it gets no answer.
        sync[8] = 2;
        QVERIFY(responder.handle(sync, "10.0.0.5", true, 1).reply.isEmpty());
        QVERIFY(responder.handle(sync.left(35), "10.0.0.5", true, 1).reply.isEmpty());

        // A goodbye has the first 16 bytes of the invitation and no name. Token and SSRC stay the
        // same, so in the next check the address alone tells the peers apart.
        QByteArray bye = invitation.left(16);
        bye[2] = 'B';
        bye[3] = 'Y';
        QVERIFY(responder.handle(bye, "10.0.0.6", false, 0).logLines.isEmpty());  // not that peer's session
        QCOMPARE(responder.handle(bye, "10.0.0.5", false, 0).logLines,
                 QStringList{"Session RTP-MIDI fermée: Régie\\nson (10.0.0.5)"});
        QCOMPARE(responder.sessionCount(), size_t(0));

        // A bounded number of sessions; the ingestor's stop closes what is left.
        for (int i = 0; i < 40; ++i) responder.handle(invitation, "10.0.1." + QString::number(i), false, 0, i);
        // The 40 invitations share one SSRC but come from different addresses, so they count as
        // separate peers.
        QCOMPARE(responder.sessionCount(), size_t(16));
        QCOMPARE(responder.closeAll().size(), 16);
    }

    // Senders that vanish (a crash, a power cut) never lock a live one out: a session silent for 60 s
    // expires, and when every place is taken the stalest gives way.
    void staleSessionsGiveWay() {
        AppleMidiResponder responder(1);
        auto invitation = [](int i) {
            // The index becomes the last byte of the SSRC and part of the name, so each session
            // can be recognised in the log.
            return bytes({0xFF, 0xFF, 'I', 'N', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, uint8_t(i)}) + QByteArray("S") +
                   QByteArray::number(i) + QByteArray(1, '\0');
        };
        // Session times are in microseconds, passed as the last argument of handle and touch.
        constexpr int64_t s = 1'000'000;
        // Session i opens at second i, which fills all 16 places and leaves session 0 as the
        // stalest.
        for (int i = 0; i < 16; ++i) responder.handle(invitation(i), "10.0.2." + QString::number(i), false, 0, i * s);
        // Session 3 keeps sending data; the 17th sender takes the place of the stalest (session 0).
        QByteArray data = rtpHeader();
        data[8] = data[9] = data[10] = 0;
        data[11] = 3;  // the SSRC of session 3
        responder.touch(data, "10.0.2.3", 20 * s);
        // At 21 s no session has been silent for 60 s, so none expires and a place has to be
        // taken. The log tells of the replacement before the opening.
        const auto newcomer = responder.handle(invitation(99), "10.0.2.99", false, 0, 21 * s);
        QVERIFY(!newcomer.reply.isEmpty());
        QCOMPARE(newcomer.logLines, (QStringList{"Session RTP-MIDI remplacée (la plus ancienne sans message): S0 (10.0.2.0)",
                                                 "Session RTP-MIDI ouverte: S99 (10.0.2.99)"}));
        QCOMPARE(responder.sessionCount(), size_t(16));
        // A minute later everyone silent since is gone; session 3 sent data at 20 s, so it goes at 80 s.
        const auto later = responder.handle(invitation(99), "10.0.2.99", false, 0, 76 * s);
        // At 76 s sessions 1, 2 and 4 to 15 have been silent for at least 61 s, which makes 14.
        // Session 3 was heard 56 s ago and S99 55 s ago, and inviting S99 again logs nothing.
        QCOMPARE(later.logLines.size(), 14);
        QVERIFY(later.logLines.first().startsWith("Session RTP-MIDI expirée (aucun message depuis 60 s): S1 (10.0.2.1)"));
        QCOMPARE(responder.sessionCount(), size_t(2));
    }

    // Whatever arrives, a decoder gives nothing unless the bytes say it is its protocol: no crash, no log.
    void badDatagrams_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray(1, '\xF1');
        QTest::newRow("64 KB of F1") << QByteArray(65536, '\xF1');
        QTest::newRow("64 KB of zeros") << QByteArray(65536, '\0');
        QTest::newRow("Art-Net cut") << artNetPacket(1).left(12);
        QTest::newRow("Qspt cut") << QByteArray("Qspt1WmJOL\x0b", 11);
        QTest::newRow("RTP cut") << rtpHeader().left(11);
        QTest::newRow("AppleMIDI cut") << bytes({0xFF, 0xFF, 'I'});
        // The low nibble 15 announces 15 CSRC entries of four bytes, so the payload would start at
        // offset 72 of a 16-byte datagram.
        QTest::newRow("RTP with CSRC beyond the end") << bytes({0x8F, 0x61}) + QByteArray(14, '\0');
        // 0x90 sets the extension flag, and the extension gives its length as 65535 words of four
        // bytes. Both lengths have to be checked against the end before anything is read there.
        QTest::newRow("RTP extension beyond the end") << bytes({0x90, 0x61}) + QByteArray(12, '\0') + bytes({0, 0, 0xFF, 0xFF});
        // The fixed seed gives the same 200 datagrams in each run, so a failing row can be
        // reproduced by its name.
        QRandomGenerator random(20261216);
        for (int i = 0; i < 200; ++i) {
            QByteArray noise(int(random.bounded(1, 2000)), '\0');
            // The count is in 32-bit words, so up to three bytes at the end keep their zero.
            random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
            noise[0] = char(0x41);  // none of the protocols' first bytes
            QTest::newRow(qPrintable(QStringLiteral("noise %1").arg(i))) << noise;
        }
    }
    void badDatagrams() {
        QFETCH(QByteArray, datagram);
        // A new assembler and responder for each row: a reading or a reply can come from this
        // datagram alone.
        MtcAssembler mtc;
        AppleMidiResponder responder(1);
        for (const DecodeOutput& out : {decodeArtNet(datagram, "x", kNow), decodeProDjLink(datagram, "x", kNow),
                                        decodeRtpMidi(datagram, "x", "x", kNow, mtc)}) {
            QVERIFY(out.readings.isEmpty());
            QVERIFY(out.logLines.isEmpty());
        }
        const auto outcome = responder.handle(datagram, "x", false, 0);
        QVERIFY(outcome.reply.isEmpty());
    }
};

// The class is defined in a source file, so its moc output has to be included after it; without
// that the meta-object code of Q_OBJECT would be missing at link time.
CUEVANE_TEST_MAIN(TestTimecodeDecoders)
#include "tst_timecode_decoders.moc"
