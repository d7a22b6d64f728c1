// The show's key and the seal of each message: what verifies, what does not, and what is a replay.
#include "core/support/json.h"
#include "mqtt/followed_state.h"
#include "mqtt/show_seal.h"

#include <QTest>
#include <limits>

using namespace cuevane;

namespace {
// What gets signed in the tests below. Tests alter copies, so these stay the reference.
const std::string kTopic = "cuevane/salle-a/state";
const std::string kPayload = R"({"version":1})";

// Returns a reference into the list, so a test can edit a property in place. Use it before the
// list grows or shrinks again, as that may invalidate it.
std::string& valueOf(MqttProperties& properties, const std::string& name) {
    for (auto& [n, v] : properties)
        if (n == name) return v;
    // A missing name is added with an empty value, so a misspelt name adds a property instead of
    // failing.
    properties.emplace_back(name, std::string());
    return properties.back().second;
}
}  // namespace

// Follows a message through sealing and opening, then checks the two guards that work over several
// messages: the order of seals and the estimate of the writer's clock. Each test makes its own
// keys and objects.
class TestShowSeal : public QObject {
    Q_OBJECT
private slots:
    void keysReadBackOnlyAsWritten() {
        const QString key = ShowKey::generate();
        // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding.
        // The spaces and line break around the key below are ignored when it is read.
        QCOMPARE(key.size(), 43);
        QVERIFY(ShowKey::generate() != key);
        QCOMPARE(ShowKey::parse("  " + key + "\n").value_or(QByteArray()).size(), 32);
        // In turn: empty, one character short, one too many, the right length but ending in
        // padding, and the right length in characters outside the alphabet.
        for (const QString& bad : {QString(), key.left(42), key + "A", key.left(42) + "=", QString(43, u'!')})
            QVERIFY2(!ShowKey::parse(bad), qPrintable(bad));
    }

    // Each part the authenticator covers, changed after signing, makes the message a forgery.
    void sealCoversEveryPart_data() {
        // The part names the one change the test makes after signing; the empty part makes none.
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing changed") << "" << int(SealCheck::ok);
        QTest::newRow("payload") << "payload" << int(SealCheck::forged);
        QTest::newRow("topic") << "topic" << int(SealCheck::forged);
        QTest::newRow("writer") << "writer" << int(SealCheck::forged);
        QTest::newRow("term") << "term" << int(SealCheck::forged);
        QTest::newRow("time") << "time" << int(SealCheck::forged);
        QTest::newRow("authenticator") << "auth" << int(SealCheck::forged);
        QTest::newRow("no authenticator") << "no auth" << int(SealCheck::missing);
        QTest::newRow("term not a number") << "bad term" << int(SealCheck::malformed);
        QTest::newRow("another key") << "key" << int(SealCheck::forged);
    }
    void sealCoversEveryPart() {
        QFETCH(QString, part);
        const QByteArray key = *ShowKey::parse(ShowKey::generate());
        // The accent in the writer's name makes the round trip cover text beyond ASCII.
        MqttProperties properties = sealMessage(key, kTopic, kPayload, Seal{QStringLiteral("Régie A"), 3, 1700000000000});
        std::string topic = kTopic, payload = kPayload;
        // One added space leaves the JSON's meaning unchanged, yet the seal must fail, since it
        // covers the bytes. The auth case flips a single bit. The no auth case drops the last
        // property, so it relies on sealMessage adding the authenticator last. The term 3a must be
        // reported as malformed, not forged.
        if (part == "payload") payload += " ";
        else if (part == "topic") topic = "cuevane/salle-b/state";
        else if (part == "writer") valueOf(properties, "writer") = "Régie B";
        else if (part == "term") valueOf(properties, "term") = "4";
        else if (part == "time") valueOf(properties, "time") = "1700000000001";
        else if (part == "auth") valueOf(properties, "auth")[0] ^= 1;
        else if (part == "no auth") properties.pop_back();
        else if (part == "bad term") valueOf(properties, "term") = "3a";
        const QByteArray checkKey = part == "key" ? *ShowKey::parse(ShowKey::generate()) : key;
        Seal seal;
        QFETCH(int, expected);
        QCOMPARE(int(openSeal(checkKey, topic, payload, properties, seal)), expected);
        // With nothing changed, the opened seal must also give back the values that were signed.
        if (part.isEmpty()) {
            QCOMPARE(seal.writer, QStringLiteral("Régie A"));
            QCOMPARE(seal.term, uint64_t(3));
            QCOMPARE(seal.timeMs, int64_t(1700000000000));
        }
    }

    // With the check off, only the properties are read; a term past the largest reads as the largest.
    void withoutKeyTermsSaturate() {
        Seal seal;
        // There is no time and no auth property, and the message still opens as ok. The term
        // exceeds 2^64 - 1; wrapping would turn it into some smaller term and upset the ordering
        // of seals.
        const MqttProperties properties{{"writer", "Intrus"}, {"term", "99999999999999999999999"}};
        QCOMPARE(openSeal(QByteArray(), kTopic, kPayload, properties, seal), SealCheck::ok);
        QCOMPARE(seal.term, std::numeric_limits<uint64_t>::max());
    }

    // The term is compared first and the time only within a term. After (1, 100), an equal seal
    // passes and (1, 99) does not. (2, 5) passes despite its earlier time because the term is
    // higher, and from then on (1, 200) is refused although its time is later.
    void replaysAreRefused() {
        SealOrder order;
        QVERIFY(order.accept(Seal{"A", 1, 100}));
        QVERIFY(order.accept(Seal{"A", 1, 100}));  // the retained copy of the same message
        QVERIFY(!order.accept(Seal{"A", 1, 99}));
        QVERIFY(order.accept(Seal{"B", 2, 5}));
        QVERIFY(!order.accept(Seal{"A", 1, 200}));
    }

    // A well-formed state whose numbers no show has is refused, as a show file that does not read.
    void absurdFollowedStatesAreRefused_data() {
        QTest::addColumn<QByteArray>("transport");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a running countdown")
            << QByteArray(R"("running":true,"started_at":1700000000000,"remaining_ms":600000)") << true;
        // 30 hours are 30 x 3600000 = 108000000 ms. A countdown may run far past zero, so a
        // negative remainder alone is no reason to refuse.
        QTest::newRow("30 h past zero") << QByteArray(R"("running":true,"started_at":1700000000000,"remaining_ms":-108000000)")
                                        << true;
        QTest::newRow("remaining 2^63-1") << QByteArray(R"("running":false,"started_at":null,"remaining_ms":9223372036854775807)")
                                          << false;
        // The smallest int64 has no positive counterpart, so negating it or subtracting from it
        // would overflow.
        QTest::newRow("remaining -2^63") << QByteArray(R"("running":false,"started_at":null,"remaining_ms":-9223372036854775808)")
                                         << false;
        QTest::newRow("started before 1970") << QByteArray(R"("running":true,"started_at":-5,"remaining_ms":1000)") << false;
        // The value is 2^53 + 1: it fits an int64 and is well-formed JSON, so the refusal has to
        // come from a range check.
        QTest::newRow("started in year 300 000")
            << QByteArray(R"("running":true,"started_at":9007199254740993,"remaining_ms":1000)") << false;
    }
    void absurdFollowedStatesAreRefused() {
        QFETCH(QByteArray, transport);
        QFETCH(bool, accepted);
        // The row's fragment is set into an otherwise valid state, so the transport alone decides
        // the result. It has no elapsed_ms, and customization is empty; the accepted rows show
        // that both may be left out.
        const QByteArray text = R"({"version":1,"utc_now":1700000000000,"timers":[],"current_id":null,"transport":{)" +
                                transport +
                                R"(},"message":{"text":"","color":"green","visible":false,"flash":false},"auto_advance":false,)"
                                R"("blackout":false,"customization":{}})";
        bool read = true;
        try {
            // Only JsonReadError counts as a refusal; any other exception escapes and fails the
            // test.
            readFollowedState(text.toStdString(), 1700000000000);
        } catch (const JsonReadError&) {
            read = false;
        }
        QCOMPARE(read, accepted);
    }

    // One odd reading of the writer's clock (a state held up on the way) does not move the offset.
    void oneOddReadingMovesNothing() {
        WriterClock clock;
        // The first argument is the writer's time, the second the local one: 1800 - 1000 = 800 ms
        // ahead.
        for (int i = 0; i < 10; ++i) clock.sample(1000 + 800, 1000);  // 0.8 s ahead
        // This reading is an hour ahead. A plain mean of the eleven would be (10 x 800 + 3600000)
        // / 11 = 328000 ms, so the estimate must not be an average.
        clock.sample(1000 + 3'600'000, 1000);
        QCOMPARE(clock.offsetMs(), int64_t(800));
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestShowSeal)
#include "tst_show_seal.moc"
