/*
 * Checks that the records behind a show behave as plain values: what a fresh one holds, what its
 * JSON looks like, which input is refused, and what a copy keeps. JSON tests parse text, build a
 * record with fromJson and often compare dumpCompact output as exact text, so key order and number
 * form count as much as values. Copy tests pass copyWith the changed fields alone and look at the
 * rest. The _data slots feed rows to the slot of the same name, and tests share no state, so they
 * can run in any order.
 */
#include "core/models/room_state.h"
#include "core/support/json.h"
#include "test_environment.h"

#include <QRegularExpression>

using namespace cuevane;

class TestShowRecords : public QObject {
    Q_OBJECT
private slots:
    // No thresholds are passed, so they come from the duration: a fifth for yellow (300000 / 5 =
    // 60000) and a twentieth for red (300000 / 20 = 15000).
    void timerDefaults() {
        Cuevane a(QStringLiteral("Keynote"), 300000);
        Cuevane b(QStringLiteral("Keynote"), 300000);
        QCOMPARE(a.warnYellowMs(), 60000);
        QCOMPARE(a.warnRedMs(), 15000);
        // QString compares a null string equal to an empty one, so this does not tell the two
        // apart.
        QCOMPARE(a.speaker(), QString());
        QCOMPARE(a.notes(), QString());
        // Lower case, without the braces QUuid writes by default. The 4 opening the third group
        // and the 8, 9, a or b opening the fourth mark a random (version 4) UUID.
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(uuid.match(a.id()).hasMatch(), qPrintable(a.id()));
        // Equal titles and durations still give different ids, so an id cannot be derived from the
        // content.
        QVERIFY(a.id() != b.id());
    }

    // Each row gives a duration with a fifth and a twentieth of it, rounded to the nearest whole
    // millisecond. For 1001 that is 200.2 to 200 and 50.05 to 50; for 30, red is 1.5 and becomes
    // 2.
    void thresholdRounding_data() {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("yellow");
        QTest::addColumn<qint64>("red");
        QTest::newRow("1001 ms") << qint64(1001) << qint64(200) << qint64(50);
        QTest::newRow("10 ms, half rounds up") << qint64(10) << qint64(2) << qint64(1);
        QTest::newRow("30 ms") << qint64(30) << qint64(6) << qint64(2);
        // Red is -0.5 here and must become -1. Rounding by adding a half and taking the floor
        // would give 0.
        QTest::newRow("negative, half away from zero") << qint64(-10) << qint64(-2) << qint64(-1);
        QTest::newRow("zero") << qint64(0) << qint64(0) << qint64(0);
        // The expected values need exact integer arithmetic. A double near 1.8e18 moves in steps
        // of 256, so a calculation through floating point could not give a number ending in 161,
        // and adding before dividing could overflow.
        QTest::newRow("huge") << qint64(INT64_MAX) << qint64(1844674407370955161) << qint64(461168601842738790);
    }
    void thresholdRounding() {
        QFETCH(qint64, duration);
        // The constructor takes zero and negative durations as they are; the rows above depend on
        // that.
        Cuevane t(QStringLiteral("x"), duration);
        QTEST(qint64(t.warnYellowMs()), "yellow");
        QTEST(qint64(t.warnRedMs()), "red");
    }

    // The whole text is compared, so a renamed key, a changed order or an omitted null fails.
    // Unset values are written as null rather than left out, and the scale keeps its decimal as
    // 1.0. The adjacent raw strings join into one line of JSON.
    void initialStateObject() {
        const RoomState s = RoomState::initial(1234);
        QCOMPARE(
            QString::fromStdString(dumpCompact(s.toJson())),
            QStringLiteral(R"({"version":1,"utc_now":1234,"timers":[],"current_id":null,)"
                           R"("transport":{"running":false,"started_at":null,"remaining_ms":0,"elapsed_ms":0},)"
                           R"("message":{"text":"","color":"green","visible":false,"flash":false},)"
                           R"("auto_advance":false,"blackout":false,)"
                           R"("customization":{"logo_url":null,"background_url":null,"background_color":null,)"
                           R"("logo_scale":1.0,"logo_position":"top-left","show_current_time":false,"show_timecode":false}})"));
    }

    void timerJsonRoundTripKeepsKeyOrder() {
        const Json in = parseJson(R"({"id":"abc","title":"Ouverture é","duration_ms":60000})");
        const Cuevane t = Cuevane::fromJson(in);
        QCOMPARE(t.speaker(), QString());
        QCOMPARE(t.warnYellowMs(), 12000);
        QCOMPARE(t.warnRedMs(), 3000);
        QCOMPARE(QString::fromStdString(dumpCompact(t.toJson())),
                 QStringLiteral(R"({"id":"abc","title":"Ouverture é","speaker":"","duration_ms":60000,)"
                                R"("warn_yellow_ms":12000,"warn_red_ms":3000,"notes":""})"));
    }

    // An explicit null counts as an absent key, so the yellow threshold is derived again: a fifth
    // of 0 is 0. An id is kept as text without a check of its form, and an empty title is allowed.
    void timerReadsNullsAsDefaultsAndIgnoresUnknownKeys() {
        const Cuevane t = Cuevane::fromJson(
            parseJson(R"({"id":"not-a-uuid","title":"","duration_ms":0,"speaker":null,"warn_yellow_ms":null,"extra":[1,2]})"));
        QCOMPARE(t.id(), QStringLiteral("not-a-uuid"));
        QCOMPARE(t.speaker(), QString());
        QCOMPARE(t.warnYellowMs(), 0);
    }

    void timerRejects_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("duration as string") << R"({"id":"a","title":"t","duration_ms":"60000"})";
        // 60000.0 and 6e4 equal a whole number, yet are refused: a duration has to be written as
        // an integer.
        QTest::newRow("duration as real") << R"({"id":"a","title":"t","duration_ms":60000.0})";
        QTest::newRow("duration with exponent") << R"({"id":"a","title":"t","duration_ms":6e4})";
        // One more than the largest int64, so it must be refused rather than wrap to a negative
        // duration.
        QTest::newRow("duration above int64") << R"({"id":"a","title":"t","duration_ms":9223372036854775808})";
        QTest::newRow("duration far too big") << R"({"id":"a","title":"t","duration_ms":1e400})";
        QTest::newRow("title missing") << R"({"id":"a","duration_ms":1})";
        QTest::newRow("title null") << R"({"id":"a","title":null,"duration_ms":1})";
        QTest::newRow("title a number") << R"({"id":"a","title":5,"duration_ms":1})";
        QTest::newRow("id missing") << R"({"title":"t","duration_ms":1})";
        // Optional keys may be missing or null, but a value of the wrong type is still an error
        // and does not fall back to the default.
        QTest::newRow("threshold a bool") << R"({"id":"a","title":"t","duration_ms":1,"warn_red_ms":true})";
        QTest::newRow("notes an object") << R"({"id":"a","title":"t","duration_ms":1,"notes":{}})";
        QTest::newRow("array at top") << R"([{"id":"a","title":"t","duration_ms":1}])";
        QTest::newRow("string at top") << R"("timer")";
        QTest::newRow("malformed") << R"({"id":"a",)";
        QTest::newRow("empty text") << "";
    }
    void timerRejects() {
        QFETCH(QString, json);
        // Parsing and reading sit in one expression because either may refuse the row. Malformed
        // text and a wrong type must surface as the same exception, so a caller needs one catch.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Cuevane::fromJson(parseJson(json.toStdString())));
    }

    void invalidUtf8IsRejected() {
        // 0xC3 announces a two-byte character, but 0x28 is an opening bracket and not a
        // continuation byte. The text is built as std::string because a trip through QString would
        // replace the bad byte before the parser saw it.
        const std::string bad = "{\"id\":\"a\",\"title\":\"\xC3\x28\",\"duration_ms\":1}";
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Cuevane::fromJson(parseJson(bad)));
    }

    // Every key is optional, unlike a timer's. The integer scale 2 is written back as 2.0, the
    // unknown key x is dropped, and a position such as middle passes through unchanged.
    void customizationReads_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty object")
            << "{}"
            << R"({"logo_url":null,"background_url":null,"background_color":null,"logo_scale":1.0,"logo_position":"top-left","show_current_time":false,"show_timecode":false})";
        QTest::newRow("integer scale")
            << R"({"logo_scale":2})"
            << R"({"logo_url":null,"background_url":null,"background_color":null,"logo_scale":2.0,"logo_position":"top-left","show_current_time":false,"show_timecode":false})";
        QTest::newRow("all set")
            << R"({"logo_url":"/hosted_images/a.png","background_url":"http://x/b.jpg","background_color":"#000","logo_scale":0.5,"logo_position":"middle","show_current_time":true,"show_timecode":true,"x":1})"
            << R"({"logo_url":"/hosted_images/a.png","background_url":"http://x/b.jpg","background_color":"#000","logo_scale":0.5,"logo_position":"middle","show_current_time":true,"show_timecode":true})";
    }
    void customizationReads() {
        QFETCH(QString, json);
        const auto c = ViewerCustomization::fromJson(parseJson(json.toStdString()));
        QTEST(QString::fromStdString(dumpCompact(c.toJson())), "expected");
    }

    void customizationRejects_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("scale as text") << R"({"logo_scale":"2"})";
        QTest::newRow("switch as number") << R"({"show_timecode":1})";
        QTest::newRow("url as number") << R"({"logo_url":3})";
        QTest::newRow("array") << "[]";
        // Beyond the range of a double, so it must be an error and not an infinite scale.
        QTest::newRow("scale overflows") << R"({"logo_scale":1e999})";
    }
    void customizationRejects() {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(JsonReadError, ViewerCustomization::fromJson(parseJson(json.toStdString())));
    }

    // A field left out of the braces keeps its value, while a field given as an empty optional is
    // removed. The two cases must stay distinct, or changing the scale would also drop the logo.
    void customizationCopyKeepsAndRemoves() {
        const ViewerCustomization full(QStringLiteral("/l.png"), QStringLiteral("/b.png"), QStringLiteral("#123"), 1.0,
                                       QStringLiteral("top-right"), true, false);
        const auto scaled = full.copyWith({.logoScale = 2.5});
        QCOMPARE(scaled->logoUrl(), std::optional<QString>(QStringLiteral("/l.png")));
        QCOMPARE(scaled->backgroundUrl(), std::optional<QString>(QStringLiteral("/b.png")));
        QCOMPARE(scaled->backgroundColor(), std::optional<QString>(QStringLiteral("#123")));
        QCOMPARE(scaled->logoScale(), 2.5);
        const auto noLogo = full.copyWith({.logoUrl = std::optional<QString>()});
        QVERIFY(!noLogo->logoUrl());
        QCOMPARE(noLogo->backgroundUrl(), std::optional<QString>(QStringLiteral("/b.png")));
    }

    // Pointers are compared, not contents: a copy shares the sub-records it does not change, so an
    // unchanged message can be recognised by its address.
    void copiesKeepSubRecordIdentity() {
        const RoomState s = RoomState::initial(1);
        const RoomState t = s.copyWith({.blackout = true});
        QCOMPARE(t.message().get(), s.message().get());
        QCOMPARE(t.customization().get(), s.customization().get());
        const RoomState u = t.copyWith({.currentId = std::optional<QString>(QStringLiteral("x"))});
        QCOMPARE(u.currentId(), std::optional<QString>(QStringLiteral("x")));
        // As with the logo, an empty optional clears the current id, while leaving the field out
        // would keep it.
        QVERIFY(!u.copyWith({.currentId = std::optional<QString>()}).currentId());
        QVERIFY(u.currentTimer() == nullptr);  // an id that no timer has
    }

    // Stopping through copyWith leaves started_at at 500. Code that needs the anchor gone cannot
    // get there by setting running to false.
    void transportCopyNeverClearsAnchor() {
        const TransportState t(true, 500, 1000);
        const TransportState c = t.copyWith({.running = false});
        QCOMPARE(c.startedAt(), std::optional<int64_t>(500));
        QCOMPARE(c.remainingMs(), 1000);
        QCOMPARE(c.elapsedMs(), 0);
    }

    void messageColorsAndCopy() {
        const SpeakerMessage m(QStringLiteral("Fin"), MessageColor::orange, true, false);
        // The log form carries the type name as a prefix; the JSON below has the bare word orange.
        // Changing one must not change the other.
        QCOMPARE(messageColorLogText(MessageColor::orange), QStringLiteral("MessageColor.orange"));
        const auto f = m.copyWith({.flash = true});
        QCOMPARE(f->text(), QStringLiteral("Fin"));
        QCOMPARE(f->color(), MessageColor::orange);
        QVERIFY(f->visible() && f->flash());
        QCOMPARE(QString::fromStdString(dumpCompact(f->toJson())),
                 QStringLiteral(R"({"text":"Fin","color":"orange","visible":true,"flash":true})"));
    }
};

CUEVANE_TEST_MAIN(TestShowRecords)
#include "tst_show_records.moc"
