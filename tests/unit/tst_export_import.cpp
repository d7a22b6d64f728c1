/*
 * Checks the configuration file in both directions: the exact text written, what a read accepts or
 * refuses, and what is logged. Most tests go through the service with a test dialog that returns a
 * path prepared beforehand, and a fake clock for names and dates. The schedule test calls
 * encodeExport and decodeImport directly, without a file. A failure reaches the caller of the
 * service as ExportImportError, while a cancelled dialog is an ordinary result.
 */
#include "core/support/json.h"
#include "core/support/log.h"
#include "show/storage/export_import_service.h"
#include "test_environment.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace cuevane;
using namespace cuevane::test;

// Qt Test runs every slot on one object, so the temporary directory is shared by the tests and
// files stay from one to the next; hence the different file names. The platform is rebuilt before
// each test, which drops earlier answers and requests.
class TestExportImport : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<TestPlatform> platform;
    // A new service for each call, working on the current platform's dialogs and clock. Nothing
    // carries over between two calls except what the platform holds.
    ExportImportService service() { return ExportImportService(*platform->dialogs, *platform->clock); }
    QString path(const QString& name) const { return dir.path() + "/" + name; }

private slots:
    void init() { platform = std::make_unique<TestPlatform>(); }

    void exportWritesIndentedFileWithSuggestedName() {
        // The same number of milliseconds must come back in the suggested file name.
        platform->clock->setMs(1741943107250);
        platform->dialogs->answer(path("show.json"));
        const TimerList timers{Cuevane("Ouverture é", 60000, {.id = QStringLiteral("t1"), .speaker = "Ana"})};
        QCOMPARE(service().exportConfiguration(true, timers), ExportImportService::ExportOutcome::written);
        const auto& request = platform->dialogs->requests.first();
        QVERIFY(request.save);
        QCOMPARE(request.title, QStringLiteral("Exporter la configuration"));
        QCOMPARE(request.suggestedName, QStringLiteral("cuevane_config_1741943107250.json"));
        QCOMPARE(request.extensions, QStringList{"json"});
        const QString date = ExportImportService::exportDate(platform->clock->nowUs());
        // Compared character by character: key order, two-space indentation, é written as itself
        // and no line break after the last brace. The warnings were not given, and come out as
        // 12000 and 3000 for a 60000 ms timer.
        QCOMPARE(QString::fromUtf8(readFile(path("show.json"))),
                 QStringLiteral("{\n  \"version\": 1,\n  \"export_date\": \"%1\",\n  \"auto_advance\": true,\n"
                                "  \"timers\": [\n    {\n      \"id\": \"t1\",\n      \"title\": \"Ouverture é\",\n"
                                "      \"speaker\": \"Ana\",\n      \"duration_ms\": 60000,\n"
                                "      \"warn_yellow_ms\": 12000,\n      \"warn_red_ms\": 3000,\n"
                                "      \"notes\": \"\"\n    }\n  ]\n}")
                     .arg(date));
    }

    void exportDateForm() {
        static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)"));
        static const QRegularExpression withMicros(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}$)"));
        // The fraction has three digits when the microseconds are whole milliseconds (250000 gives
        // .250) and six otherwise (250042 gives .250042).
        QVERIFY(form.match(ExportImportService::exportDate(1741943107250000)).hasMatch());
        const QString micro = ExportImportService::exportDate(1741943107250042);
        QVERIFY2(withMicros.match(micro).hasMatch(), qPrintable(micro));
        QVERIFY(micro.endsWith(".250042"));
    }

    void emptyRundownAndRoundTrip() {
        platform->dialogs->answer(path("empty.json"));
        QCOMPARE(service().exportConfiguration(false, {}), ExportImportService::ExportOutcome::written);
        // An empty list stays on one line, unlike a filled one.
        QVERIFY(readFile(path("empty.json")).contains("\"timers\": []"));

        // The first timer sets its warnings and texts, the second leaves them out, so given and
        // default values both make the round trip.
        const TimerList timers{
            Cuevane("A", 60000, {.id = QStringLiteral("id-a"), .speaker = "S", .warnYellowMs = 7, .warnRedMs = 3, .notes = "n"}),
            Cuevane("B", 1234, {.id = QStringLiteral("id-b")})};
        platform->dialogs->answer(path("rt.json"));
        service().exportConfiguration(true, timers);
        // The same path now answers the open dialog, after having answered the save dialog.
        platform->dialogs->answer(path("rt.json"));
        const auto result = service().importConfiguration();
        QVERIFY(result);
        QVERIFY(result->autoAdvance);
        QCOMPARE(result->timers.size(), 2);
        // Comparing the JSON covers all the fields that are written, ids included, without naming
        // them.
        for (int i = 0; i < 2; ++i) QCOMPARE(dumpCompact(result->timers[i].toJson()), dumpCompact(timers[i].toJson()));
        QCOMPARE(platform->dialogs->requests.last().extensions, QStringList{"json"});
        QVERIFY(!platform->dialogs->requests.last().save);
    }

    // The schedule's settings and timers' planned times travel with the export, and only when in use.
    void scheduleRoundTrip() {
        Cuevane::Options o;
        o.id = QStringLiteral("l");
        o.fixedStart = parseTimeOfDay("12:30");
        o.endAt = parseTimeOfDay("14:00");
        const TimerList timers{Cuevane("Déjeuner", 5400000, o), Cuevane("Après", 60000, {.id = QStringLiteral("a")})};
        // A timer without planned times, and no schedule passed: the optional keys must be absent,
        // not written as null or false.
        const std::string plain = ExportImportService::encodeExport(true, {timers[1]}, 0);
        QVERIFY(plain.find("count_overtime") == std::string::npos && plain.find("fixed_start") == std::string::npos);
        const std::string text = ExportImportService::encodeExport(true, timers, 0, {true, parseTimeOfDay("09:00")});
        // The planned times come after the notes, in this order.
        QVERIFY(text.find("\"notes\": \"\",\n      \"fixed_start\": \"12:30\",\n      \"end_at\": \"14:00\"") !=
                std::string::npos);
        const ImportResult back = ExportImportService::decodeImport(text);
        QVERIFY(back.schedule.countOvertime);
        QCOMPARE(back.schedule.plannedStart, parseTimeOfDay("09:00"));
        QCOMPARE(back.timers[0].fixedStart(), parseTimeOfDay("12:30"));
        QCOMPARE(back.timers[0].endAt(), parseTimeOfDay("14:00"));
        QVERIFY(!back.timers[1].fixedStart() && !back.timers[1].endAt());
        // 25:00 is no time of day, and it fails the read instead of being dropped. The decoder
        // throws its own error type here, as no service call wraps it.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, ExportImportService::decodeImport(R"({"timers":[],"planned_start":"25:00"})"));
    }

    void cancelledDialogsAreSilent() {
        LogCapture logs;
        // No answer was prepared, which the test dialog reports as a cancel.
        QCOMPARE(service().exportConfiguration(true, {}), ExportImportService::ExportOutcome::cancelled);
        QVERIFY(!service().importConfiguration());
        QVERIFY(logs.lines().isEmpty());
    }

    void failedExportIsAnErrorNotACancel() {
        QDir().mkpath(path("taken.json"));  // a directory cannot be written as a file
        platform->dialogs->answer(path("taken.json"));
        LogCapture logs;
        QVERIFY_THROWS_EXCEPTION(ExportImportError, service().exportConfiguration(false, {}));
        // Logged once, besides being thrown: unlike a cancel, the operator has to hear of it.
        QCOMPARE(logs.countStartingWith("Erreur lors de l'export: "), 1);
    }

    void importAccepts_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("autoAdvance");
        QTest::newRow("only timers") << QByteArray(R"({"timers":[]})") << 0 << false;
        // Only the timers matter here: a version as text and a date as a number are let through,
        // and a null auto_advance reads as false. The timer shows which fields are enough: id,
        // title and duration.
        QTest::newRow("any version and date")
            << QByteArray(
                   R"({"version":"x","export_date":7,"auto_advance":null,"timers":[{"id":"a","title":"t","duration_ms":5}]})")
            << 1 << false;
        QTest::newRow("auto advance on") << QByteArray(R"({"auto_advance":true,"timers":[]})") << 0 << true;
    }
    void importAccepts() {
        QFETCH(QByteArray, content);
        writeFile(path("in.json"), content);
        platform->dialogs->answer(path("in.json"));
        const auto result = service().importConfiguration();
        QVERIFY(result);
        QTEST(int(result->timers.size()), "count");
        QTEST(result->autoAdvance, "autoAdvance");
    }

    // An empty error text means that the wording is left open; the row still has to fail and be
    // logged.
    void importRejects_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("no timers key") << QByteArray(R"({"auto_advance":true})")
                                       << "Exception: Configuration invalide: clé \"timers\" manquante";
        // One bad timer refuses the whole file: the good one before it is not imported alone.
        QTest::newRow("timer without title")
            << QByteArray(R"({"timers":[{"id":"a","title":"ok","duration_ms":1},{"id":"b","duration_ms":1}]})") << "";
        QTest::newRow("timers not a list") << QByteArray(R"({"timers":{}})") << "";
        // The text "true" is not converted to a boolean.
        QTest::newRow("auto advance as text") << QByteArray(R"({"timers":[],"auto_advance":"true"})") << "";
        QTest::newRow("array at top") << QByteArray("[]") << "";
        QTest::newRow("malformed") << QByteArray("{\"timers\":[") << "";
        QTest::newRow("empty file") << QByteArray() << "";
        // The byte C3 opens a two-byte UTF-8 character, but a quote follows it.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"timers\":[],\"x\":\"\xc3\"}") << "";
        // 1e999 is valid JSON but beyond the range of a double.
        QTest::newRow("huge number") << QByteArray(R"({"timers":[{"id":"a","title":"t","duration_ms":1e999}]})") << "";
        // The brackets are balanced, so depth alone is at fault: 60000 levels against the 32
        // allowed.
        QTest::newRow("deep nesting") << "{\"x\":" + QByteArray(60000, '[') + QByteArray(60000, ']') + ",\"timers\":[]}"
                                      << "FormatException: imbrication trop profonde (plus de 32 niveaux)";
        // 10000 repeated timers plus the last one make 10001, one over the limit.
        QTest::newRow("more timers than kept")
            << "{\"timers\":[" + QByteArray("{\"id\":\"a\",\"title\":\"t\",\"duration_ms\":1},").repeated(10000) +
                   "{\"id\":\"a\",\"title\":\"t\",\"duration_ms\":1}]}"
            << "trop de timers: 10001 (au plus 10000)";
        // 33 << 20 is 34603008 bytes of filler in otherwise valid JSON, so size is the only reason
        // to refuse it.
        QTest::newRow("larger than a show file") << "{\"timers\":[],\"x\":\"" + QByteArray(33 << 20, 'x') + "\"}"
                                                 << "";
    }
    void importRejects() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        writeFile(path("bad.json"), content);
        platform->dialogs->answer(path("bad.json"));
        LogCapture logs;
        try {
            service().importConfiguration();
            // Reached only if nothing was thrown; it records the failure and leaves the test.
            QFAIL("the import should fail");
        } catch (const ExportImportError& e) {
            if (!error.isEmpty()) QCOMPARE(QString::fromUtf8(e.what()), error);
            // The log holds one line, with the same text that the exception carries.
            QCOMPARE(logs.lines(), QStringList{"Erreur lors de l'import: " + QString::fromUtf8(e.what())});
        }
    }

    // The first timer keeps its id; the repeated one and the empty one get new ids that differ
    // from each other. Nothing is dropped, so the log counts 2 changed out of 3.
    void importGivesDuplicateIdsFreshOnes() {
        writeFile(path("dup.json"),
                  R"({"timers":[{"id":"a","title":"Un","duration_ms":1},{"id":"a","title":"Deux","duration_ms":2},)"
                  R"({"id":"","title":"Trois","duration_ms":3}]})");
        platform->dialogs->answer(path("dup.json"));
        LogCapture logs;
        const auto result = service().importConfiguration();
        QVERIFY(result);
        QCOMPARE(result->timers.size(), 3);
        QCOMPARE(result->timers[0].id(), QStringLiteral("a"));
        QVERIFY(result->timers[1].id() != "a" && !result->timers[1].id().isEmpty());
        QVERIFY(result->timers[2].id() != result->timers[1].id() && !result->timers[2].id().isEmpty());
        QCOMPARE(result->timers[1].title(), QStringLiteral("Deux"));
        QCOMPARE(logs.lines(),
                 QStringList{"Import: timers avec un identifiant en double ou vide: 2, nouvel identifiant attribué"});
    }

    void unreadableImportFile() {
        // No test writes this file, so the dialog returns a path that cannot be read.
        platform->dialogs->answer(path("missing.json"));
        QVERIFY_THROWS_EXCEPTION(ExportImportError, service().importConfiguration());
    }
};

CUEVANE_TEST_MAIN(TestExportImport)
#include "tst_export_import.moc"
