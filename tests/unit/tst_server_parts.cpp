/*
 * Runs the viewer server's parts on values in memory and compares what they return, send or log
 * with expected values. Bytes built by frame() go through readFrames(), which turns a reader's
 * output into strings, so a table row can pair raw bytes with readable results. Qt Test calls a
 * slot ending in _data first, then the slot of the same name once per row. FakeSink stands in for
 * a connected viewer and LogCapture records the log lines. Order matters wherever an object keeps
 * state: snapshots are noted before a patch is taken, and the log budget is given times that move
 * forward.
 */
#include "core/support/json.h"
#include "core/support/log.h"
#include "core/support/log_budget.h"
#include "platform/standard_directories.h"
#include "server/cuevane_server.h"
#include "server/deflate.h"
#include "server/encoded_state.h"
#include "server/file_hosting_service.h"
#include "server/network_info.h"
#include "server/network_interface_service.h"
#include "server/state_patches.h"
#include "server/text_frames.h"
#include "server/websocket_hub.h"
#include "server/ws_frame_reader.h"
#include "server/ws_handshake.h"
#include "test_environment.h"

#include <QDir>
#include <QFileInfo>
#include <set>

using namespace cuevane;
using namespace cuevane::test;

namespace {
// Stands in for a viewer's connection. Setting closed makes the next send throw SinkClosedError,
// which is how the hub learns that a client has gone.
class FakeSink final : public WebSocketSink {
public:
    // The throw comes before the push, so a closed sink records nothing. The pointer itself is
    // kept, not a copy of the text, which lets a test check that two clients were handed the same
    // string object.
    void send(std::shared_ptr<const std::string> text) override {
        if (closed) throw SinkClosedError();
        received.push_back(std::move(text));
    }
    bool closed = false;
    std::vector<std::shared_ptr<const std::string>> received;
};

// A client frame: masked unless told, `first` carries FIN, RSV and the opcode.
QByteArray frame(int first, const QByteArray& payload, bool masked = true) {
    // The first byte goes out untouched, so a row can build frames that break the protocol: 0x81
    // is a final text, 0x01 a text with more to come, 0xc1 a final text with RSV1 set.
    QByteArray out(1, char(first));
    const char maskBit = masked ? char(0x80) : char(0);
    // Below 126 the length shares its byte with the mask bit: 101 masked bytes give 0x80 | 101 =
    // 0xe5.
    if (payload.size() < 126) {
        out += char(maskBit | payload.size());
    } else {
        // The value 126 announces a 16-bit length, high byte first: a payload of 126 bytes gives
        // 0xfe 0x00 0x7e. There is no 64-bit form here, so payloads must stay under 65536 bytes;
        // rows that need the longer form write their bytes by hand.
        out += char(maskBit | 126);
        out += char(payload.size() >> 8);
        out += char(payload.size() & 0xff);
    }
    if (!masked) return out + payload;
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    out.append(mask, 4);
    // Each byte is XORed with the mask byte at its position modulo 4, counted from the start of
    // this payload. With this key 'a' (0x61) in first place goes out as 0x61 ^ 0x12 = 0x73.
    for (qsizetype i = 0; i < payload.size(); ++i) out += char(payload[i] ^ mask[i % 4]);
    return out;
}

// What a reader makes of some bytes: "m:<text>", "close:<code>", then "ping:<data>" for the ping still to
// answer, "control:<n>" for the control frames read, and "fail:<code>" if it stopped.
QStringList readFrames(const QByteArray& bytes, size_t step, bool deflate = false) {
    // The limit of 100 bytes is what the size rows are built around: 100 bytes pass, 101 are
    // refused with 1009.
    WsFrameReader reader(100);
    if (deflate) reader.enableDeflate();
    std::vector<WsEvent> events;
    QStringList out;
    bool good = true;
    // Feeding stops at the first false, so bytes after a protocol break never reach the reader.
    // The step must be above zero whenever there are bytes, or the loop would not advance; the
    // last piece is cut to what remains.
    for (qsizetype at = 0; at < bytes.size() && good; at += qsizetype(step))
        good = reader.feed(bytes.constData() + at, std::min<size_t>(step, size_t(bytes.size() - at)), events);
    // Messages and closes keep the order in which they were read. The ping, the count and the
    // failure are asked for afterwards, so in the result they follow every event, even when the
    // ping arrived between two fragments.
    for (const auto& e : events) {
        const QString payload = QString::fromStdString(e.payload);
        switch (e.kind) {
            case WsEvent::Kind::message: out << "m:" + payload; break;
            case WsEvent::Kind::close: out << QStringLiteral("close:%1").arg(e.closeCode); break;
        }
    }
    if (const auto ping = reader.takePing()) out << "ping:" + QString::fromStdString(*ping);
    // A count of zero adds no entry, which keeps the rows without pings or pongs short. Close
    // frames are not part of this count: the close rows expect no control entry.
    if (reader.controlFrames()) out << QStringLiteral("control:%1").arg(reader.controlFrames());
    if (!good) out << QStringLiteral("fail:%1").arg(reader.failure());
    return out;
}

// Builds the interface list that the address tests pass in place of the machine's own, so the
// expected choice does not depend on where the tests run. List order is kept, because the server's
// picker depends on it.
QList<InterfaceAddresses> interfaces(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> list) {
    QList<InterfaceAddresses> out;
    for (const auto& [name, addresses] : list) {
        InterfaceAddresses i{QString::fromLatin1(name), {}};
        for (const char* a : addresses) i.addresses.append(QHostAddress(QString::fromLatin1(a)));
        out.append(i);
    }
    return out;
}
}  // namespace

// The parts of the viewer server that need no socket: the hub's bookkeeping, addresses, hosting.
class TestServerParts : public QObject {
    Q_OBJECT
private slots:
    // Covers the hub's life cycle: a duplicate add, a broadcast in which one client of three
    // fails, and the removal of a client already dropped.
    void hubSendsOneEncodingToAllAndDropsClosedSinks() {
        WebSocketHub hub;
        auto a = std::make_shared<FakeSink>(), b = std::make_shared<FakeSink>(), c = std::make_shared<FakeSink>();
        LogCapture logs;
        hub.addClient(a);
        hub.addClient(b);
        hub.addClient(c);
        hub.addClient(a);  // already there: kept once
        QCOMPARE(hub.clientCount(), 3u);
        b->closed = true;
        // Forgets the lines written while clients were added, so that the comparison below sees
        // only what the broadcast logs.
        logs.clear();
        hub.broadcastState(RoomState::initial(5).toJson());
        // b fails between a and c in the order they were added, and both others still get their
        // message: one closed sink does not end the broadcast.
        QCOMPARE(a->received.size(), 1u);
        QCOMPARE(c->received.size(), 1u);
        // Compares addresses, not text. Two equal strings encoded separately would fail here.
        QCOMPARE(a->received[0].get(), c->received[0].get());  // one encoding shared by every client
        QVERIFY(a->received[0]->starts_with(R"({"type":"state","data":{"version":1,"utc_now":5,)"));
        QCOMPARE(logs.lines(), (QStringList{"Erreur lors de l'envoi au client: Bad state: StreamSink is closed",
                                            "Client WebSocket déconnecté. Total: 2"}));
        QCOMPARE(hub.clientCount(), 2u);
        hub.removeClient(b);  // not there any more: only the line
        // The total stays at 2: removing an absent client logs the line again but does not lower
        // the count.
        QCOMPARE(logs.lines().last(), QStringLiteral("Client WebSocket déconnecté. Total: 2"));
    }

    void hubWithoutClientsSendsNothing() {
        WebSocketHub hub;
        LogCapture logs;
        hub.broadcast(Json::object());
        QVERIFY(logs.lines().isEmpty());
    }

    // EncodedState must give the same bytes as a full dump of the state, whichever shortcut it
    // takes. Each check therefore compares its text with dumpCompact of the same state at the same
    // instant.
    void encodedStateSplicesTheInstant() {
        const RoomState s = RoomState::initial(1234).copyWith({.blackout = true});
        const EncodedState e(s);
        // 99 differs from the state's own instant, so the match shows that the instant asked for
        // is written, not the one held in the state.
        QCOMPARE(e.stateObject(99), dumpCompact(s.toJson(99)));
        Json envelope = Json::object();
        envelope["type"] = "state";
        envelope["data"] = s.toJson();
        QCOMPARE(e.envelope(e.utcNow()), dumpCompact(envelope));

        // The next state reuses the encoded rundown only while it is the very same list.
        const RoomState show = s.copyWith(
            {.timers = TimerList{Cuevane(QStringLiteral("Accueil"), 60000), Cuevane(QStringLiteral("Keynote"), 900000)}});
        // The second argument is the encoding of the previous state, from which the rundown's text
        // may be taken. Here the list has changed since e, so the text must come from show itself.
        const EncodedState first(show, &e);
        QCOMPARE(first.stateObject(6), dumpCompact(show.toJson(6)));
        // Only the blackout field is passed to copyWith, so the rundown is untouched and may be
        // reused from first.
        const RoomState same = show.copyWith({.blackout = false});
        QCOMPARE(EncodedState(same, &first).stateObject(7), dumpCompact(same.toJson(7)));
        TimerList edited = show.timers();
        // Same id, same duration and same number of rows, with only the title changed. A reuse
        // decided on ids or length would still show "Accueil", and the comparison after it would
        // fail.
        edited[0] = Cuevane(QStringLiteral("Autre titre"), 60000).withId(edited[0].id());
        const RoomState renamed = show.copyWith({.timers = edited});
        const EncodedState afterEdit(renamed, &first);
        QCOMPARE(afterEdit.stateObject(8), dumpCompact(renamed.toJson(8)));
        QCOMPARE(EncodedState(renamed.copyWith({.blackout = true}), &afterEdit).stateObject(9),
                 dumpCompact(renamed.copyWith({.blackout = true}).toJson(9)));
        // The sections the patches encoded for a snapshot give the same text; another snapshot gets none.
        StatePatches patches;
        // Held in a shared pointer because note() and sectionsText() recognise a snapshot by its
        // pointer, as the last check of this test shows.
        const auto noted = std::make_shared<const RoomState>(renamed.copyWith({.countOvertime = true}));
        patches.note(noted);
        const std::optional<std::string> sections = patches.sectionsText(noted);
        QVERIFY(sections);
        QCOMPARE(EncodedState(*noted, &afterEdit, &*sections).stateObject(10), dumpCompact(noted->toJson(10)));
        // An equal copy at another address gets no text: the match is by identity, so the caller
        // has to pass the very pointer it noted.
        QVERIFY(!patches.sectionsText(std::make_shared<const RoomState>(*noted)));
    }

    // A viewer's frames, fed whole and byte by byte: the same events, and every protocol break refused.
    void viewerFrames_data() {
        // These column names are what QFETCH looks up in viewerFrames(), with the same types; the
        // three must stay in step with the values streamed into each row.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("deflate");
        QTest::newRow("text") << frame(0x81, "Bonjour") << QStringList{"m:Bonjour"} << false;
        QTest::newRow("two texts") << frame(0x81, "a") + frame(0x81, "b") << QStringList{"m:a", "m:b"} << false;
        QTest::newRow("binary") << frame(0x82, "\x01\x02") << QStringList{"m:\x01\x02"} << false;
        // A control frame may come between the fragments of a message without ending it: "Bon" and
        // "jour" still join. The ping is listed after the message because readFrames asks for it
        // last.
        QTest::newRow("fragments with a ping between") << frame(0x01, "Bon") + frame(0x89, "p") + frame(0x80, "jour")
                                                       << QStringList{"m:Bonjour", "ping:p", "control:1"} << false;
        QTest::newRow("pong") << frame(0x8a, "x") << QStringList{"control:1"} << false;
        // One pong answers them all (RFC 6455 5.5.3): only the latest ping's data is kept.
        QTest::newRow("pings coalesce") << frame(0x89, "a") + frame(0x89, "b") + frame(0x8a, "x") + frame(0x89, "c")
                                        << QStringList{"ping:c", "control:4"} << false;
        // The body starts with the code, high byte first: 0x03e8 is 1000. The literal is split
        // before "bye" because 'b' is a hex digit and would otherwise be read as part of the \xe8
        // escape.
        QTest::newRow("close with code") << frame(0x88,
                                                  "\x03\xe8"
                                                  "bye")
                                         << QStringList{"close:1000"} << false;
        // An empty body is allowed and reported as 0. A 0 actually written in the body is refused,
        // as the loop over codes below shows.
        QTest::newRow("close without code") << frame(0x88, "") << QStringList{"close:0"} << false;
        QTest::newRow("empty text") << frame(0x81, "") << QStringList{"m:"} << false;
        QTest::newRow("126-byte length form")
            << frame(0x81, QByteArray(100, 'y')) << QStringList{"m:" + QString(100, 'y')} << false;
        QTest::newRow("unmasked") << frame(0x81, "a", false) << QStringList{"fail:1002"} << false;
        // RSV1 marks compression, which means nothing until it has been agreed. The same first
        // byte is accepted in the rows that pass true for deflate.
        QTest::newRow("reserved bit") << frame(0xc1, "a") << QStringList{"fail:1002"} << false;
        QTest::newRow("unknown opcode") << frame(0x83, "a") << QStringList{"fail:1002"} << false;
        QTest::newRow("unknown control") << frame(0x8b, "a") << QStringList{"fail:1002"} << false;
        QTest::newRow("continuation first") << frame(0x80, "a") << QStringList{"fail:1002"} << false;
        QTest::newRow("text inside a message") << frame(0x01, "a") + frame(0x81, "b") << QStringList{"fail:1002"} << false;
        QTest::newRow("fragmented ping") << frame(0x09, "a") << QStringList{"fail:1002"} << false;
        // Control frames carry at most 125 bytes, so 126 is the smallest payload that breaks the
        // rule.
        QTest::newRow("long ping") << frame(0x89, QByteArray(126, 'p')) << QStringList{"fail:1002"} << false;
        // A close body holds either nothing or at least the two bytes of its code.
        QTest::newRow("one-byte close") << frame(0x88, "\x03") << QStringList{"fail:1002"} << false;
        QTest::newRow("frame over the limit") << frame(0x81, QByteArray(101, 'z')) << QStringList{"fail:1009"} << false;
        // Each fragment fits under 100, but 60 + 41 = 101: the limit applies to the message as a
        // whole, not to each frame.
        QTest::newRow("fragments over the limit")
            << frame(0x01, QByteArray(60, 'z')) + frame(0x80, QByteArray(41, 'z')) << QStringList{"fail:1009"} << false;
        // 2^63 announced: refused from the header, nothing waited for or held.
        QTest::newRow("64-bit length") << QByteArray("\x81\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 10) << QStringList{"fail:1009"}
                                       << false;
        // A message completed before the break is still delivered, whether both frames come in one
        // read or byte by byte.
        QTest::newRow("events before a break")
            << frame(0x81, "ok") + frame(0x81, "a", false) << QStringList{"m:ok", "fail:1002"} << false;
        // Text is UTF-8 (1007 otherwise), checked over the whole message; binary is not checked.
        QTest::newRow("UTF-8 across fragments") << frame(0x01, "\xc3") + frame(0x80, "\xa9") << QStringList{"m:é"} << false;
        // 0xc3 opens a two-byte character, and 0x28 is not a continuation byte.
        QTest::newRow("invalid UTF-8") << frame(0x81, "\xc3\x28") << QStringList{"fail:1007"} << false;
        // 0xe2 announces three bytes and the message ends after two. This can be told only at the
        // end of the message, since more bytes could still have completed the character.
        QTest::newRow("truncated UTF-8") << frame(0x81, "ab\xe2\x82") << QStringList{"fail:1007"} << false;
        // 0xc0 0xaf is '/' written in two bytes instead of one, a longer form that UTF-8 forbids.
        QTest::newRow("overlong UTF-8") << frame(0x81, "\xc0\xaf") << QStringList{"fail:1007"} << false;
        // These bytes decode to U+D800, a surrogate, which is not a character in its own right.
        QTest::newRow("UTF-8 surrogate") << frame(0x81, "\xed\xa0\x80") << QStringList{"fail:1007"} << false;
        // These bytes decode to U+110000, one past the last code point.
        QTest::newRow("above U+10FFFF") << frame(0x81, "\xf4\x90\x80\x80") << QStringList{"fail:1007"} << false;
        QTest::newRow("four-byte UTF-8") << frame(0x81, "\xf0\x9f\x8e\xac") << QStringList{"m:🎬"} << false;
        // Both sides of the comparison pass through QString, where the lone 0xff becomes the
        // replacement character, so the two texts are equal.
        QTest::newRow("binary is not UTF-8-checked") << frame(0x82, "\xff") << QStringList{"m:\xff"} << false;
        QTest::newRow("close reason not UTF-8") << frame(0x88, "\x03\xe8\xff") << QStringList{"fail:1007"} << false;
        QTest::newRow("close 1012") << frame(0x88, "\x03\xf4") << QStringList{"close:1012"} << false;
        QTest::newRow("close 4999") << frame(0x88, "\x13\x87") << QStringList{"close:4999"} << false;
        // Codes at the edges of what is accepted: below 1000, the ones reserved for uses other
        // than the wire (1004, 1005, 1006, 1015), 2999 just under the 3000 to 4999 range open to
        // applications, and values above it. 1012 and 4999 pass in the rows before.
        for (const int code : {0, 999, 1004, 1005, 1006, 1015, 2999, 5000, 65535}) {
            QByteArray body;
            // High byte first, as in the close frames above: 999 is 0x03e7 and goes out as 0x03
            // 0xe7.
            body.append(char(code >> 8)).append(char(code & 0xff));
            QTest::addRow("close code %d", code) << frame(0x88, body) << QStringList{"fail:1002"} << false;
        }
        // permessage-deflate, once agreed: RSV1 on a message's first frame, inflated on its own, the limit on
        // what it inflates to.
        auto deflated = [](const QByteArray& text) { return QByteArray::fromStdString(wsdeflate::compress(text.toStdString())); };
        QTest::newRow("compressed text") << frame(0xc1, deflated("Bonjour")) << QStringList{"m:Bonjour"} << true;
        const QByteArray parts = deflated("Bonjour");
        // RSV1 is set on the first fragment only (0x41), and the final continuation is a bare
        // 0x80. The cut after three bytes falls inside the compressed data, so the pieces have to
        // be joined before they are inflated.
        QTest::newRow("compressed in fragments, a ping between")
            << frame(0x41, parts.left(3)) + frame(0x89, "p") + frame(0x80, parts.mid(3))
            << QStringList{"m:Bonjour", "ping:p", "control:1"} << true;
        // Agreeing on compression does not oblige a client to use it: without RSV1 the payload is
        // read as it stands.
        QTest::newRow("plain text with deflate agreed") << frame(0x81, "ok") << QStringList{"m:ok"} << true;
        QTest::newRow("RSV1 on a continuation") << frame(0x01, "a") + frame(0xc0, "b") << QStringList{"fail:1002"} << true;
        QTest::newRow("RSV1 on a ping") << frame(0xc9, "") << QStringList{"fail:1002"} << true;
        // 0xa1 sets RSV2, a bit that permessage-deflate gives no meaning to, so it stays
        // forbidden.
        QTest::newRow("RSV2 even with deflate") << frame(0xa1, "a") << QStringList{"fail:1002"} << true;
        QTest::newRow("deflate bomb") << frame(0xc1, deflated(QByteArray(100000, 'a'))) << QStringList{"fail:1009"} << true;
        // The low three bits of 0xff ask for deflate's reserved block type, so inflating fails at
        // once. The reader reports this as a protocol error, 1002, not as bad text.
        QTest::newRow("not deflate data") << frame(0xc1, "\xff\xff\xff\xff") << QStringList{"fail:1002"} << true;
        // The bytes on the wire say nothing about the text, so the UTF-8 check has to come after
        // inflation.
        QTest::newRow("compressed invalid UTF-8") << frame(0xc1, deflated("\xc3\x28")) << QStringList{"fail:1007"} << true;
        // Lengths take their shortest form.
        QTest::newRow("16-bit form for 5 bytes") << QByteArray(
                                                        "\x81\xfe\x00\x05"
                                                        "abcd"
                                                        "\x00\x00\x00\x00\x00",
                                                        13)
                                                 << QStringList{"fail:1002"} << false;
        // The size is given explicitly because the literal contains zero bytes, where a plain
        // conversion from a C string would stop: 2 header bytes, 8 of length, 4 of mask and 5 of
        // payload make 19.
        QTest::newRow("64-bit form for 5 bytes") << QByteArray(
                                                        "\x81\xff\x00\x00\x00\x00\x00\x00\x00\x05"
                                                        "abcd"
                                                        "\x00\x00\x00\x00\x00",
                                                        19)
                                                 << QStringList{"fail:1002"} << false;
    }
    void viewerFrames() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, events);
        QFETCH(bool, deflate);
        // The same bytes in one read and then one at a time, each through a new reader. The second
        // run stops inside headers, masks and characters, so it fails if the reader drops anything
        // between two calls.
        QCOMPARE(readFrames(bytes, size_t(bytes.size()), deflate), events);
        QCOMPARE(readFrames(bytes, 1, deflate), events);
    }

    // The compression a client offers, as browsers and libraries write it: taken when the server can meet
    // every parameter (one compressed form for all viewers), declined otherwise; the answer names the
    // server's window when the offer bounded it.
    void deflateOffers_data() {
        // One list entry per header line received. A single line may itself hold several offers
        // separated by commas.
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("answer");  // empty: declined
        const QString plain = "permessage-deflate; server_no_context_takeover; client_no_context_takeover";
        const QString window15 = plain + "; server_max_window_bits=15";
        QTest::newRow("a browser's") << QStringList{"permessage-deflate; client_max_window_bits"} << plain;
        QTest::newRow("bare") << QStringList{"permessage-deflate"} << plain;
        QTest::newRow("no context either way")
            << QStringList{"permessage-deflate; server_no_context_takeover; client_no_context_takeover"} << plain;
        // The client's window bounds what the client sends, so it does not change the answer. The
        // quoted form of a value is read like the bare one.
        QTest::newRow("client window 10, quoted") << QStringList{"permessage-deflate; client_max_window_bits=\"10\""} << plain;
        QTest::newRow("server window 15") << QStringList{"permessage-deflate; server_max_window_bits=15"} << window15;
        QTest::newRow("server window 15, quoted") << QStringList{"permessage-deflate; server_max_window_bits=\"15\""} << window15;
        // A window of 10 would need a separate compression for this viewer, so the offer is
        // declined, not answered with a window the client did not ask for.
        QTest::newRow("server window 10 only") << QStringList{"permessage-deflate; server_max_window_bits=10"} << QString();
        // An offer that cannot be met does not end the search: the next one in the same line is
        // tried.
        QTest::newRow("a second offer that fits")
            << QStringList{"permessage-deflate; server_max_window_bits=10, permessage-deflate"} << plain;
        // The first acceptable offer wins, even though the second would give a shorter answer.
        QTest::newRow("the first that fits names the window")
            << QStringList{"permessage-deflate; server_max_window_bits=15, permessage-deflate"} << window15;
        QTest::newRow("in a second header") << QStringList{"x-webkit-deflate-frame", "permessage-deflate"} << plain;
        QTest::newRow("unknown parameter") << QStringList{"permessage-deflate; level=9"} << QString();
        // A repeated parameter makes the whole offer invalid, even when both copies say the same
        // thing.
        QTest::newRow("parameter twice")
            << QStringList{"permessage-deflate; client_no_context_takeover; client_no_context_takeover"} << QString();
        // A window size runs from 8 to 15, so 7 is the first value below the range. The offer is
        // declined even though a valid client window would have had no effect on the answer.
        QTest::newRow("window out of range") << QStringList{"permessage-deflate; client_max_window_bits=7"} << QString();
        QTest::newRow("window not a number") << QStringList{"permessage-deflate; client_max_window_bits=ab"} << QString();
        QTest::newRow("another extension") << QStringList{"x-webkit-deflate-frame"} << QString();
        QTest::newRow("none") << QStringList{} << QString();
    }
    void deflateOffers() {
        QFETCH(QStringList, headers);
        QFETCH(QString, answer);
        // Owns the characters that the views point into. It is filled completely before the views
        // are made, because growing the vector moves its strings and would leave earlier views
        // dangling.
        std::vector<std::string> kept;
        for (const auto& h : headers) kept.push_back(h.toStdString());
        std::vector<std::string_view> views(kept.begin(), kept.end());
        const std::string deflate = wsDeflateAnswer(views);
        QCOMPARE(QString::fromStdString(deflate), answer);
        const std::string upgrade = wsUpgradeAnswer("dGhlIHNhbXBsZSBub25jZQ==", deflate, "cuevane.v2");
        // The accept value depends on the key alone, so one fixed pair can be checked on every
        // row, whatever was agreed for compression.
        QVERIFY(upgrade.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n") != std::string::npos);
        // When the offer is declined, this search looks for a header with an empty value and must
        // not find it. The next check catches the header name with any value, so together they
        // show that the header is left out entirely.
        QCOMPARE(upgrade.find("Sec-WebSocket-Extensions: " + deflate + "\r\n") != std::string::npos, !deflate.empty());
        QCOMPARE(upgrade.find("Sec-WebSocket-Extensions") != std::string::npos, !deflate.empty());
        QVERIFY(upgrade.find("Sec-WebSocket-Protocol: cuevane.v2\r\n") != std::string::npos);
    }

    // Each form of a change is framed once, whatever order the viewers that take it come in: viewers of the
    // compact protocol and plain ones alternate in a venue, each plain or compressed.
    void eachFormIsFramedOnce() {
        const auto full = std::make_shared<const std::string>(std::string(100000, 'f'));
        const auto patch = std::make_shared<const std::string>(R"({"type":"patch","seq":2})");
        FrameCache frames;
        std::set<const std::string*> distinct;
        // The two tests give the four combinations within the first four viewers: 0 is compact and
        // plain, 1 full and compressed, 2 compact and compressed, 3 full and plain. The other 996
        // must be served from the cache.
        for (int viewer = 0; viewer < 1000; ++viewer) {
            const bool compact = viewer % 2 == 0, deflated = viewer % 3 != 0;
            distinct.insert(frames.frame(compact ? patch : full, deflated).get());
        }
        // Both checks are needed: made() counts the frames built, while the set counts the
        // addresses handed out, which could hide a rebuild if memory were reused.
        QCOMPARE(frames.made(), uint64_t(4));
        QCOMPARE(distinct.size(), size_t(4));
        // The next change takes the slots of the one before; a text framed again is the same frame.
        const auto next = std::make_shared<const std::string>("{}");
        // A raw address kept for the next comparison. Two requests for the same text must add only
        // one frame, taking made() from 4 to 5.
        const auto* frame = frames.frame(next, true).get();
        QCOMPARE(frames.frame(next, true).get(), frame);
        QCOMPARE(frames.made(), uint64_t(5));
        bool tooBig = false;
        // A reference does not keep the frame alive; it relies on the cache still holding it. No
        // other text is framed until its last use below.
        const std::string& bytes = *frames.frame(full, true);
        QCOMPARE(static_cast<unsigned char>(bytes[0]), 0xC1);  // final, compressed, text
        // How small the text gets depends on the compressor, so both header sizes are handled: 2
        // bytes, or 4 when the length field says 126. Server frames carry no mask, so the payload
        // follows directly.
        const size_t header = (bytes[1] & 0x7f) == 126 ? 4 : 2;
        QCOMPARE(wsdeflate::inflate(std::string_view(bytes).substr(header), 1 << 20, tooBig), std::optional(*full));
        // The patch is 24 bytes long, under 126, so its header is two bytes and the text follows
        // as it is.
        QCOMPARE(frames.frame(patch, false)->substr(2), *patch);
    }

    // A message compressed in pieces that stand on their own is the whole message: a viewer's own head and
    // the tail compressed once for everyone.
    void compressedPiecesMakeOneMessage() {
        const std::string head = R"({"type":"state","data":{"version":1,"utc_now":1700000000123)";
        const std::string tail = R"(,"timers":[],"current_id":null})"
                                 "}";
        // The flag is true on the closing piece alone, and the pieces must be joined in this
        // order. The head holds the instant, so it can change while the compressed tail stays the
        // same.
        const std::string payload = wsdeflate::compressPiece(head, false) + wsdeflate::compressPiece(tail, true);
        bool tooBig = false;
        // value_or turns a failed inflation into a plain mismatch instead of an access to an empty
        // optional.
        QCOMPARE(wsdeflate::inflate(payload, 1 << 20, tooBig).value_or("?"), head + tail);
        // With a limit of 10 bytes nothing is returned, and tooBig tells an oversized message
        // apart from corrupt data.
        QVERIFY(!wsdeflate::inflate(payload, 10, tooBig) && tooBig);
    }

    // The compact protocol's patches: only what changed since the last patch, the rundown by its rows, the
    // order only when it changed, keys no longer in use listed as removed; numbered one after the other.
    void patchesCarryOnlyWhatChanged() {
        // A single StatePatches runs through the whole test, so each expected patch depends on the
        // notes and patches before it. Moving a step changes the sequence numbers and contents of
        // those that follow.
        StatePatches patches;
        // Taking a patch is not a plain read: it uses up the pending changes and advances the
        // number, so it is called once per expected text.
        auto patch = [&](int64_t utcNow) { return QString::fromStdString(patches.takePatch(utcNow)); };
        // %1 is the id and %2 the title. 12000 and 3000 are the warnings a 60000 ms timer gets
        // when none are given.
        const QString row = QStringLiteral(
            R"({"id":"%1","title":"%2","speaker":"","duration_ms":60000,"warn_yellow_ms":12000,"warn_red_ms":3000,"notes":""})");
        const TimerList three{Cuevane("A", 60000, {.id = QStringLiteral("a")}), Cuevane("B", 60000, {.id = QStringLiteral("b")}),
                              Cuevane("C", 60000, {.id = QStringLiteral("c")})};
        auto state = std::make_shared<const RoomState>(RoomState::initial(0).copyWith({.timers = three}));
        patches.note(state);
        // The first snapshot is the oldest any viewer can hold: nothing of it is news (it was the whole
        // rundown again to every viewer at the first change).
        QCOMPARE(patch(5), QStringLiteral(R"({"type":"patch","seq":1,"data":{"utc_now":5}})"));
        // A start: the transport alone.
        state = std::make_shared<const RoomState>(state->copyWith({.transport = TransportState(true, 1000, 60000)}));
        patches.note(state);
        QCOMPARE(
            patch(1000),
            QStringLiteral(
                R"({"type":"patch","seq":2,"data":{"utc_now":1000,"transport":{"running":true,"started_at":1000,"remaining_ms":60000,"elapsed_ms":0}}})"));
        // A title edited (not pushed), then a blackout and a planned start: all in the next patch, the row alone.
        TimerList edited = three;
        // The row keeps its id "b" and its place, so the patch must send this row alone and no
        // order.
        edited[1] = Cuevane("Bis", 60000, {.id = QStringLiteral("b")});
        state = std::make_shared<const RoomState>(state->copyWith({.timers = edited}));
        patches.note(state);
        // The second note comes with no patch taken in between. The changes add up: the title from
        // the first note and the two fields from this one leave together as number 3.
        state = std::make_shared<const RoomState>(state->copyWith({.blackout = true, .plannedStart = parseTimeOfDay("09:00")}));
        patches.note(state);
        QCOMPARE(
            patch(2000),
            QStringLiteral(
                R"({"type":"patch","seq":3,"data":{"utc_now":2000,"blackout":true,"planned_start":"09:00","timers":{"rows":[)") +
                row.arg("b", "Bis") + "]}}}");
        // A reorder gives the order; a key that goes is listed as removed.
        const TimerList moved{edited[2], edited[0], edited[1]};
        // An empty optional passed explicitly clears the planned start. Leaving the field out, as
        // with blackout here, keeps the value it had.
        state = std::make_shared<const RoomState>(state->copyWith({.timers = moved, .plannedStart = std::optional<TimeOfDay>()}));
        patches.note(state);
        // No row's content changed, so rows is present but empty and the order alone describes the
        // move. Blackout is still on but was sent in patch 3, so it is not repeated.
        QCOMPARE(
            patch(3000),
            QStringLiteral(
                R"({"type":"patch","seq":4,"data":{"utc_now":3000,"timers":{"rows":[],"order":["c","a","b"]}},"removed":["planned_start"]})"));
        QCOMPARE(patches.seq(), 4u);
        // Nothing changed: a patch of the instant alone.
        QCOMPARE(patch(4000), QStringLiteral(R"({"type":"patch","seq":5,"data":{"utc_now":4000}})"));
    }

    // 64 KB of empty pings in one read: one event's worth of work each, one pong owed, nothing held after.
    void pingFloodIsOnePong() {
        // Two header bytes and four of mask make a 6-byte frame, so 65536 / 6 gives 10922 whole
        // frames and the flood ends exactly on a frame boundary.
        const QByteArray one = frame(0x89, "");
        const QByteArray flood = one.repeated(65536 / one.size());
        WsFrameReader reader(65536);
        std::vector<WsEvent> events;
        QVERIFY(reader.feed(flood.constData(), size_t(flood.size()), events));
        QVERIFY(events.empty());
        QCOMPARE(reader.controlFrames(), uint64_t(65536 / one.size()));
        // An empty ping still has to be answered, so the result is an optional holding an empty
        // string. The second call finds nothing, since taking the ping clears it.
        QCOMPARE(reader.takePing(), std::optional<std::string>(std::string()));
        QVERIFY(!reader.takePing());
        QCOMPARE(reader.heldBytes(), size_t(0));
        // A 64 KB message in small pieces: whole at the end, its buffers given back.
        const QByteArray big = frame(0x82, QByteArray(60000, 'b'));
        // The frame is 60008 bytes: 4 of header, 4 of mask and the payload. That makes sixty
        // pieces of 1000 and a last one of 8, and each must be accepted although the message is
        // incomplete until then.
        for (qsizetype at = 0; at < big.size(); at += 1000)
            QVERIFY(reader.feed(big.constData() + at, size_t(std::min<qsizetype>(1000, big.size() - at)), events));
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(events[0].payload.size(), size_t(60000));
        // A small buffer may remain, but not one the size of the message. Otherwise each viewer
        // that once sent a large message would go on costing that much memory.
        QVERIFY2(reader.heldBytes() <= 8192, qPrintable(QString::number(reader.heldBytes())));
    }

    // A burst, then a steady rate; what was left out is said once, before the next line allowed.
    void logBudget() {
        LogCapture logs;
        // A burst of three lines, then two per second. The name appears in the line that reports
        // what was left out.
        LogBudget budget(QStringLiteral("essai"), 3, 2);
        // The instants are passed in by hand, so the test covers an hour without waiting and does
        // not depend on the machine's speed.
        const auto t0 = LogBudget::Clock::time_point{} + std::chrono::hours(1);
        for (int i = 0; i < 10; ++i) budget.log(QStringLiteral("ligne %1").arg(i), t0);
        QCOMPARE(logs.lines(), (QStringList{"ligne 0", "ligne 1", "ligne 2"}));
        budget.log(QStringLiteral("plus tard"), t0 + std::chrono::milliseconds(500));  // one line earned
        // Ten lines asked for and three written leave 7. The notice is not charged to the budget:
        // 500 ms at two a second earns one line, and both it and the notice appear.
        QCOMPARE(logs.lines().mid(3), (QStringList{"Lignes de journal omises (essai): 7", "plus tard"}));
        // 100 ms more earns only a fifth of a line, so nothing is written, not even a notice.
        budget.log(QStringLiteral("trop tôt"), t0 + std::chrono::milliseconds(600));
        QCOMPARE(logs.lines().size(), 5);
        // An hour of one line a millisecond writes the burst and two a second, not 3.6 million.
        logs.clear();
        // Two lines a second for an hour is 7200, and each may be preceded by its notice, which
        // makes about 14400. The bound of 15000 leaves a little room above that.
        for (int ms = 1000; ms < 3601000; ms += 1) budget.log(QStringLiteral("x"), t0 + std::chrono::milliseconds(ms));
        QVERIFY2(logs.lines().size() < 15000, qPrintable(QString::number(logs.lines().size())));
    }

    // The same list goes to two pickers with different rules: NetworkInfo prefers names that look
    // like the main or wireless interface, while the server takes the first IPv4 address in list
    // order. They also differ when nothing is found.
    void localAddressPreference_data() {
        QTest::addColumn<QList<InterfaceAddresses>>("list");
        QTest::addColumn<QString>("networkInfo");
        QTest::addColumn<QString>("server");
        QTest::newRow("loopback only") << QList<InterfaceAddresses>{} << "127.0.0.1"
                                       << "localhost";
        QTest::newRow("tunnel before en0") << interfaces({{"utun0", {"10.8.0.2"}}, {"en0", {"192.168.1.20"}}}) << "192.168.1.20"
                                           << "10.8.0.2";
        QTest::newRow("wlan preferred") << interfaces({{"eth0", {"10.0.0.2"}}, {"wlan0", {"192.168.0.7"}}}) << "192.168.0.7"
                                        << "10.0.0.2";
        QTest::newRow("Wi-Fi preferred") << interfaces({{"eth0", {"10.0.0.2"}}, {"Wi-Fi", {"192.168.0.8"}}}) << "192.168.0.8"
                                         << "10.0.0.2";
        // "en01" contains "en0", and that is enough to be preferred over eth0 although eth0 comes
        // first.
        QTest::newRow("en01 matches by substring")
            << interfaces({{"eth0", {"10.0.0.2"}}, {"en01", {"172.16.0.3"}}}) << "172.16.0.3"
            << "10.0.0.2";
        // A preferred name is of no use without an IPv4 address, so both pickers pass over en0 and
        // go on to eth1.
        QTest::newRow("en0 with only IPv6") << interfaces({{"en0", {"fd00::1"}}, {"eth1", {"10.1.1.1"}}}) << "10.1.1.1"
                                            << "10.1.1.1";
    }
    void localAddressPreference() {
        QFETCH(QList<InterfaceAddresses>, list);
        QTEST(NetworkInfo::pickLocalIpAddress(list), "networkInfo");
        QTEST(CuevaneServer::pickLocalIpAddress(list), "server");
    }

    void availableInterfacesSortedByName() {
        LogCapture logs;
        // The input is out of order on purpose. IPv6 addresses are left out, so utun3 disappears
        // altogether, while en0 gives one entry for each of its two addresses.
        const auto list = NetworkInterfaceService::availableFrom(interfaces({{"en1", {"10.0.0.3"}},
                                                                             {"bridge0", {"10.0.0.1", "fe80::1"}},
                                                                             {"en0", {"10.0.0.2", "10.0.0.9"}},
                                                                             {"utun3", {"fd00::5"}}}));
        QStringList texts;
        for (const auto& e : list) texts << e.toString();
        QCOMPARE(texts, (QStringList{"bridge0 (10.0.0.1)", "en0 (10.0.0.2)", "en0 (10.0.0.9)", "en1 (10.0.0.3)"}));
        QCOMPARE(logs.lines(), QStringList{"Interfaces réseau disponibles: " + texts.join(", ")});
    }

    // This test reads the machine's real interfaces, so it checks only what holds anywhere. With
    // no network the loop has nothing to check, and the address is still not empty because the
    // picker falls back to a name.
    void systemListHasNoLoopback() {
        for (const auto& i : listSystemInterfaces())
            for (const auto& a : i.addresses) QVERIFY(!a.isLoopback());
        QVERIFY(!CuevaneServer::getLocalIpAddress().isEmpty());
    }

    void hostingCopiesAndNamesAddresses() {
        TestPlatform platform;
        resetUserData();
        // The service keeps static state between calls, so it is reset along with the user data;
        // otherwise an earlier use could change the number of directory lines counted below.
        FileHostingService::resetForTests();
        QTemporaryDir source;
        writeFile(source.path() + "/one/logo.png", "first");
        writeFile(source.path() + "/two/logo.png", "second");
        LogCapture logs;
        const auto& dirs = platform.registry.get<StandardDirectories>();
        QCOMPARE(FileHostingService::hostFile(dirs, source.path() + "/one/logo.png"), QStringLiteral("logo.png"));
        // The second file has the same name and replaces the first: hosting neither refuses nor
        // renames it. The content read back below confirms which one remains.
        QCOMPARE(FileHostingService::hostFile(dirs, source.path() + "/two/logo.png"), QStringLiteral("logo.png"));
        const QString dir = FileHostingService::getImagesDirectory(dirs);
        QCOMPARE(readFile(dir + "/logo.png"), QByteArray("second"));
        // Once for two copies: the directory is created and announced by the first use only.
        QCOMPARE(logs.countStartingWith("FileHostingService: Répertoire créé: "), 1);
        QCOMPARE(logs.count("FileHostingService: Fichier copié vers " + dir + "/logo.png"), 2);
        // A missing source is both logged and thrown, so the caller has to handle the exception
        // even though the line is already in the log.
        QVERIFY_THROWS_EXCEPTION(std::exception, FileHostingService::hostFile(dirs, source.path() + "/missing.png"));
        QCOMPARE(logs.countStartingWith("FileHostingService: Erreur lors de la copie: "), 1);
    }

    void localUrls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "logo.png"
                               << "/hosted_images/logo.png";
        QTest::newRow("accents kept") << "équipe-été.jpg"
                                      << "/hosted_images/équipe-été.jpg";
        QTest::newRow("space") << "mon logo.png"
                               << "/hosted_images/mon%20logo.png";
        // Left as they are, '#' would start a fragment, '?' a query, and '%' an escape sequence,
        // so the URL would no longer name the file.
        QTest::newRow("hash, question mark, percent") << "a#b?c%d.png"
                                                      << "/hosted_images/a%23b%3Fc%25d.png";
    }
    void localUrls() {
        QFETCH(QString, name);
        QTEST(FileHostingService::getLocalUrl(name), "url");
    }
};

// The class is declared in a .cpp file, so the code moc generates for its slots is included at the
// end, where the full class is already visible.
CUEVANE_TEST_MAIN(TestServerParts)
#include "tst_server_parts.moc"
