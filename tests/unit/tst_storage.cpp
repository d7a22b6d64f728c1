/*
 * Checks how timers and settings are saved to and loaded from two JSON files, and how write jobs
 * are run in the background. Before each test, init() clears the user data and builds a new
 * platform and storage service, so tests share no files. Most tests put raw bytes at the service's
 * own paths, call it, then compare what it returned, what it logged and which files now stand in
 * the directory. A LogCapture is created just before the calls whose lines it has to count. The
 * last test uses BackgroundWriter alone, with jobs that record their order in memory.
 */
#include "core/support/json.h"
#include "core/support/log.h"
#include "platform/standard_directories.h"
#include "show/storage/background_writer.h"
#include "show/storage/storage_service.h"
#include "test_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <algorithm>
#include <mutex>

using namespace cuevane;
using namespace cuevane::test;

// Qt Test runs the private slots as tests, so the path helpers stay outside that section. A slot
// ending in _data supplies the rows for the slot of the same name.
class TestStorage : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPlatform> platform;
    // Built from the platform's directories and clock, and declared after the platform so that it
    // is destroyed first.
    std::unique_ptr<StorageService> storage;
    QString timersPath() const { return supportDirectory() + "/timers.json"; }
    QString settingsPath() const { return supportDirectory() + "/app_settings.json"; }
    // The pattern matches copies of either file, so the counts below cover timers and settings
    // together.
    QStringList unreadableCopies() const { return QDir(supportDirectory()).entryList({"*.unreadable-*"}, QDir::Files); }

private slots:
    // Runs before every test function and again before each data row, so a row never sees the
    // files of the previous one.
    void init() {
        resetUserData();
        platform = std::make_unique<TestPlatform>();
        storage = std::make_unique<StorageService>(platform->registry.get<StandardDirectories>(), *platform->clock);
    }

    // A missing file is a normal first start: empty results and no log line. An existing file of
    // zero bytes is treated as unreadable instead, as the rows further down show. The directory is
    // absent before the loads and present after them.
    void firstRunIsEmptyAndSilent() {
        LogCapture logs;
        QVERIFY(!QFileInfo::exists(supportDirectory()));
        QVERIFY(storage->loadTimers().isEmpty());
        QVERIFY(storage->loadSettings().empty());
        QVERIFY(logs.lines().isEmpty());
        QVERIFY(QFileInfo(supportDirectory()).isDir());
    }

    void timersFileBytes() {
        const TimerList timers{Cuevane("Accueil é", 300000, {.id = QStringLiteral("id-1"), .speaker = "Zoé"}),
                               Cuevane("Fin", 1001, {.id = QStringLiteral("id-2"), .notes = "a\nb"})};
        storage->saveTimers(timers);
        // The comparison is by byte, so key order, the absence of blanks and unescaped accents are
        // all fixed. The warnings were not given and come from the duration, a fifth and a
        // twentieth rounded down: 300000 gives 60000 and 15000, 1001 gives 200 and 50. In this raw
        // string \n is the two-character JSON escape for the real newline in the notes.
        const QByteArray expected =
            R"([{"id":"id-1","title":"Accueil é","speaker":"Zoé","duration_ms":300000,"warn_yellow_ms":60000,)"
            R"("warn_red_ms":15000,"notes":""},{"id":"id-2","title":"Fin","speaker":"","duration_ms":1001,)"
            R"("warn_yellow_ms":200,"warn_red_ms":50,"notes":"a\nb"}])";
        QCOMPARE(readFile(timersPath()), expected);
        const TimerList back = storage->loadTimers();
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[0].title(), QStringLiteral("Accueil é"));
        QCOMPARE(back[1].notes(), QStringLiteral("a\nb"));
        // Saving no timers writes an empty array and does not delete the file.
        storage->saveTimers({});
        QCOMPARE(readFile(timersPath()), QByteArray("[]"));
        // Hidden files are listed too, so a temporary left by either save would make the count
        // exceed one.
        QVERIFY(QDir(supportDirectory()).entryList({"*.json*"}, QDir::Files | QDir::Hidden).size() == 1);
    }

    // One bad element condemns the whole file: the reader must return no timers at all, not the
    // part it understood.
    void unreadableRundown_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("malformed") << QByteArray("[{\"id\":");
        QTest::newRow("object at top") << QByteArray("{\"timers\":[]}");
        QTest::newRow("element not an object") << QByteArray("[1]");
        // The first element is valid on its own, which shows that a partial list is not returned.
        QTest::newRow("element without title")
            << QByteArray(R"([{"id":"a","title":"ok","duration_ms":1},{"id":"b","duration_ms":1}])");
        // 1.0 equals a whole number, but JSON parsers type it as a real, and the duration must be
        // an integer.
        QTest::newRow("duration as real") << QByteArray(R"([{"id":"a","title":"t","duration_ms":1.0}])");
        QTest::newRow("huge number") << QByteArray(R"([{"id":"a","title":"t","duration_ms":123456789012345678901234567890}])");
        QTest::newRow("invalid UTF-8") << QByteArray("[{\"id\":\"a\",\"title\":\"\xff\xfe\",\"duration_ms\":1}]");
        // Deep enough to overflow a recursive reader's stack, then another key.
        QTest::newRow("deep nesting") << "[{\"id\":\"a\",\"title\":\"t\",\"duration_ms\":1,\"x\":" + QByteArray(60000, '[') +
                                             QByteArray(60000, ']') + ",\"y\":1}]";
        QTest::newRow("unclosed brackets") << QByteArray(1 << 20, '[');
        // 10000 repeats and a last one make 10001 timers. Each is well formed, and empty ids are
        // merely replaced in a shorter file, so the number of timers is what gets this one
        // refused.
        QTest::newRow("more timers than kept")
            << "[" + QByteArray("{\"id\":\"\",\"title\":\"t\",\"duration_ms\":1},").repeated(10000) +
                   "{\"id\":\"\",\"title\":\"t\",\"duration_ms\":1}]";
        // 33 << 20 is 33 MiB in a single string. The copy must still match it byte for byte.
        QTest::newRow("larger than a show file") << "[\"" + QByteArray(33 << 20, 'x') + "\"]";
    }
    void unreadableRundown() {
        QFETCH(QByteArray, content);
        writeFile(timersPath(), content);
        LogCapture logs;
        QVERIFY(storage->loadTimers().isEmpty());
        // Exactly one line is logged, and it has to carry the name of the copy so that the user
        // can find it.
        QCOMPARE(logs.lines().size(), 1);
        QVERIFY(logs.lines().first().startsWith("Erreur lors du chargement des timers: "));
        const QStringList copies = unreadableCopies();
        QCOMPARE(copies.size(), 1);
        QVERIFY(logs.lines().first().contains(copies.first()));
        QCOMPARE(readFile(supportDirectory() + "/" + copies.first()), content);
        // The next change overwrites the original; the copy stays.
        storage->saveTimers({Cuevane("A", 1)});
        QCOMPARE(readFile(supportDirectory() + "/" + copies.first()), content);
    }

    // The clock moves a second on each pass, so the same bytes met at a later time must still be
    // recognised as already copied. Different bytes get a second copy, and the first one stays.
    void sameBadFileIsCopiedOnce() {
        writeFile(timersPath(), "[{");
        for (int start = 0; start < 3; ++start) {
            platform->clock->advanceMs(1000);
            QVERIFY(storage->loadTimers().isEmpty());
        }
        QCOMPARE(unreadableCopies().size(), 1);
        writeFile(timersPath(), "[{\"id\"");  // another bad content is kept as well
        platform->clock->advanceMs(1000);
        LogCapture logs;
        storage->loadTimers();
        QCOMPARE(unreadableCopies().size(), 2);
        QVERIFY(logs.lines().first().contains(".unreadable-"));
    }

    // The first holder of an id keeps it. Of a, a, empty, empty, b, the second a and the two empty
    // ones are replaced, which is the 3 in the log line. Order, titles and durations are
    // untouched.
    void duplicateAndEmptyIdsGetFreshOnes() {
        writeFile(timersPath(), R"([{"id":"a","title":"Un","duration_ms":1},{"id":"a","title":"Deux","duration_ms":2},)"
                                R"({"id":"","title":"Trois","duration_ms":3},{"id":"","title":"Quatre","duration_ms":4},)"
                                R"({"id":"b","title":"Cinq","duration_ms":5}])");
        LogCapture logs;
        const TimerList timers = storage->loadTimers();
        QCOMPARE(timers.size(), 5);
        QStringList titles, ids;
        for (const auto& t : timers) titles << t.title(), ids << t.id();
        QCOMPARE(titles, (QStringList{"Un", "Deux", "Trois", "Quatre", "Cinq"}));
        QCOMPARE(ids[0], QStringLiteral("a"));
        QCOMPARE(ids[4], QStringLiteral("b"));
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 5);
        QVERIFY(!ids.contains(QString()));
        QCOMPARE(timers[1].durationMs(), 2);
        QCOMPARE(logs.lines(), QStringList{"Timers avec un identifiant en double ou vide: 3, nouvel identifiant attribué"});
        // Written back: the next start finds the same ids and says nothing.
        LogCapture again;
        // No save was called in between, so the load itself must have stored the new ids.
        TimerList reread = storage->loadTimers();
        QStringList rereadIds;
        for (const auto& t : reread) rereadIds << t.id();
        QCOMPARE(rereadIds, ids);
        QVERIFY(again.lines().isEmpty());
    }

    void unreadableSettings_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("deep nesting") << "{\"customization\":" + QByteArray(60000, '[') + QByteArray(60000, ']') +
                                             ",\"blackout\":true}";
        // Settings need an object at the top, the reverse of the timers file, where an object is
        // refused and an array expected.
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("malformed") << QByteArray("{\"blackout\":tru");
    }
    void unreadableSettings() {
        QFETCH(QByteArray, content);
        writeFile(settingsPath(), content);
        LogCapture logs;
        QVERIFY(storage->loadSettings().empty());
        QCOMPARE(logs.countStartingWith("Erreur lors du chargement des paramètres: "), 1);
        QCOMPARE(unreadableCopies().size(), 1);
    }

    // The service neither filters nor completes settings: a key such as "other" comes back with
    // its value unchanged.
    void settingsAreReturnedAsTheyAre() {
        writeFile(settingsPath(), R"({"blackout":true,"other":[1]})");
        const Json s = storage->loadSettings();
        QCOMPARE(QString::fromStdString(dumpCompact(s)), QStringLiteral(R"({"blackout":true,"other":[1]})"));
    }

    // A full disk must fail the save and leave the previous file whole.
    void fullDiskKeepsThePreviousFile() {
        const QString dir = supportDirectory();
        // The mount needs an existing directory, and init() leaves none.
        QDir().mkpath(dir);
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir}) != 0)
            QSKIP("a small tmpfs cannot be mounted here (needs root); the full-disk case is not tried");
        // Created only once the mount has succeeded, and run on every way out, including a failed
        // check that returns early. Otherwise the next init() would meet a mounted directory. The
        // lazy option detaches it even while it is in use.
        auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", dir}); });
        const TimerList before{Cuevane("Accueil", 300000, {.id = QStringLiteral("id-1")})};
        storage->saveTimers(before);
        storage->saveSettings(Json::parse(R"({"auto_advance":true})"));
        const QByteArray timersBefore = readFile(timersPath());
        const QByteArray settingsBefore = readFile(settingsPath());
        writeFile(dir + "/filler", QByteArray(64 * 1024, 'x'));  // takes every block that is left

        // Small writes: they fit in a write buffer, so the disk only refuses them when it is flushed.
        LogCapture logs;
        QVERIFY_THROWS_EXCEPTION(StorageError, storage->saveTimers({Cuevane("A", 1000), Cuevane("B", 2000)}));
        QVERIFY_THROWS_EXCEPTION(StorageError, storage->saveSettings(Json::parse(R"({"auto_advance":false})")));
        QCOMPARE(readFile(timersPath()), timersBefore);
        QCOMPARE(readFile(settingsPath()), settingsBefore);
        QCOMPARE(logs.countStartingWith("Erreur lors de la sauvegarde des timers: "), 1);
        QCOMPARE(logs.countStartingWith("Erreur lors de la sauvegarde des paramètres: "), 1);
        // The three are the timers, the settings and the filler.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no temporary left behind
        QCOMPARE(storage->loadTimers().size(), 1);
    }

    // Directories placed where the two files belong make both saves fail without a full disk or
    // special rights. The failure must reach the caller as an exception as well as the log.
    void failedWritesAreLoggedAndThrown() {
        QDir().mkpath(timersPath());
        QDir().mkpath(settingsPath());
        LogCapture logs;
        QVERIFY_THROWS_EXCEPTION(StorageError, storage->saveTimers({}));
        QVERIFY_THROWS_EXCEPTION(StorageError, storage->saveSettings(Json::object()));
        QCOMPARE(logs.countStartingWith("Erreur lors de la sauvegarde des timers: "), 1);
        QCOMPARE(logs.countStartingWith("Erreur lors de la sauvegarde des paramètres: "), 1);
    }

    // A burst of writes off the GUI thread: the newest of each kind wins, a kind is written at most once per
    // spacing, the last one always; a flush returns once it is on disk; a failure is reported, not lost.
    void backgroundWritesKeepTheLast() {
        // Declared outside the block because the jobs hold references to them, and the last job
        // may run as late as the writer's destruction.
        std::vector<int> written;
        std::mutex mutex;
        int writes = 0;
        {
            BackgroundWriter writer(200);
            QSignalSpy failures(&writer, &BackgroundWriter::failed);
            // i is captured by value since a job can run long after its turn of the loop. Jobs
            // under the same key replace one another while they wait, so few of the 500 are run.
            for (int i = 1; i <= 500; ++i)
                writer.write(QStringLiteral("timers"), [&, i] {
                    std::lock_guard lock(mutex);
                    written.push_back(i);
                    ++writes;
                });
            // Another key, so this job does not displace the waiting timers. Its exception must
            // come out as the failed signal with the same text.
            writer.write(QStringLiteral("settings"), [] { throw StorageError("disque plein"); });
            writer.flush();
            {
                std::lock_guard lock(mutex);
                QVERIFY(!written.empty() && written.back() == 500);
                QVERIFY2(writes <= 3, qPrintable(QString::number(writes)));
                // Numbers may be missing, but an older write must never land after a newer one.
                QVERIFY(std::is_sorted(written.begin(), written.end()));
            }
            // The signal may reach the spy only after flush() has returned, so this waits while
            // events are processed.
            QTRY_COMPARE(failures.count(), 1);
            QCOMPARE(failures.first().first().toString(), QStringLiteral("disque plein"));
            // No flush follows: the writer's destructor alone has to see this job through. After
            // the block no other thread is left, so the final read needs no lock.
            writer.write(QStringLiteral("timers"), [&] {
                std::lock_guard lock(mutex);
                written.push_back(501);
            });
        }  // the end waits for what was asked
        QCOMPARE(written.back(), 501);
    }
};

CUEVANE_TEST_MAIN(TestStorage)
#include "tst_storage.moc"
