#include "console/common/transient_notice.h"
#include "console/main.h"
#include "console/pages/controller_page.h"
#include "core/support/log.h"
#include "platform/platform_registry.h"
#include "platform/qt/qt_preferences.h"
#include "platform/qt/qt_screen_info.h"
#include "platform/qt/qt_sound_player.h"
#include "platform/qt/qt_standard_directories.h"
#include "platform/qt/qt_window_manager.h"
#include "platform/wake_lock.h"
#include "test_environment.h"

#include "net_client.h"
#include "show/state/room_state_provider.h"
#include "show/window_placement.h"
#include "ui_fixture.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

using namespace cuevane;
using namespace cuevane::test;

namespace {
class RefusedWakeLock final : public WakeLock {
public:
    void enable() override { throw PlatformError("pas de bus de session D-Bus"); }
    bool enabled() const override { return false; }
};

// Screens as the test wants them.
class FakeScreens final : public ScreenInfo {
public:
    explicit FakeScreens(QList<QRect> areas) : areas_(std::move(areas)) {}
    QRect visibleAreaAtPointer() const override { return areas_.value(0); }
    QList<QRect> visibleAreas() const override { return areas_; }

private:
    QList<QRect> areas_;
};

// The platform of a real launch, on screens of the test's choosing.
struct Launch {
    explicit Launch(QList<QRect> areas) {
        registry.registerPlugin(std::make_unique<FakeFileDialogs>());
        registry.registerPlugin(std::make_unique<QtStandardDirectories>());
        auto screens = std::make_unique<FakeScreens>(std::move(areas));
        const ScreenInfo* screenInfo = screens.get();
        registry.registerPlugin(std::move(screens));
        registry.registerPlugin(std::make_unique<QtPreferences>());
        registry.registerPlugin(std::make_unique<RefusedWakeLock>());
        registry.registerPlugin(std::make_unique<QtWindowManager>(screenInfo));
        app = &runApp(window, registry);
    }
    PlatformRegistry registry;
    QMainWindow window;
    CuevaneApp* app = nullptr;
};

// The real program, offscreen, on the test's data folder (or another one).
struct Program {
    explicit Program(const QString& dataHome = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!dataHome.isEmpty()) environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CUEVANE_PROGRAM), {});
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Waits for a line of its log; the first capture, or an empty string when it never came.
    QString waitFor(const QString& pattern, int timeoutMs = 20000) {
        const QRegularExpression expression(pattern);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            output += process.readAllStandardOutput();
            if (const auto m = expression.match(QString::fromUtf8(output)); m.hasMatch())
                return m.lastCapturedIndex() > 0 ? m.captured(1) : m.captured(0);
            if (process.state() == QProcess::NotRunning) break;
            process.waitForReadyRead(100);
        }
        output += process.readAllStandardOutput();
        return {};
    }
    int port() { return waitFor(QStringLiteral("Serveur démarré sur http://0.0.0.0:(\\d+)\n")).toInt(); }
    QProcess process;
    QByteArray output;
};

void allowRemoteControl() {
    QtPreferences preferences;
    preferences.setBool(QStringLiteral("auto_start_server"), true);
    preferences.setBool(QStringLiteral("remote_control_enabled"), true);
    preferences.setString(QStringLiteral("remote_control_key"), QStringLiteral("cle-de-test"));
}
const QByteArray kKey = "X-Cuevane-Key: cle-de-test\r\n";

QWidget* visibleDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}
}  // namespace

// The library's entry on a real window: binding, wake lock, window preparation, home screen.
class TestAppStart : public QObject {
    Q_OBJECT
private slots:
    void startsTheWindowAsPrepared() {
        resetUserData();
        PlatformRegistry registry;
        registry.registerPlugin(std::make_unique<FakeFileDialogs>());
        registry.registerPlugin(std::make_unique<QtStandardDirectories>());
        auto screens = std::make_unique<FakeScreens>(QList<QRect>{QRect(0, 0, 1920, 1080)});
        const ScreenInfo* screenInfo = screens.get();
        registry.registerPlugin(std::move(screens));
        registry.registerPlugin(std::make_unique<QtPreferences>());
        registry.registerPlugin(std::make_unique<RefusedWakeLock>());
        registry.registerPlugin(std::make_unique<QtWindowManager>(screenInfo));
        QMainWindow window;
        window.showMaximized();  // as a window the system would restore maximised
        LogCapture logs;
        CuevaneApp& app = runApp(window, registry);
        QTRY_VERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("Cuevane"));
        QCOMPARE(window.size(), QSize(1400, 900));
        QCOMPARE(window.minimumSize(), QSize(1000, 600));
        QVERIFY(!window.isMaximized());
        QVERIFY(app.home() && app.home()->isVisible());
        // The one missing plug-in (URL launcher) and the refused wake lock are logged; the start goes on.
        QCOMPARE(logs.lines().filter("Liaison du plug-in").size(), 1);
        QVERIFY(logs.contains("Liaison du plug-in url_launcher impossible: plug-in non enregistré"));
        QVERIFY(logs.contains("Maintien de l'écran allumé indisponible: pas de bus de session D-Bus"));
        QCOMPARE(window.geometry().center(), QRect(0, 0, 1920, 1080).center());
        window.resize(800, 400);
        QVERIFY(window.width() >= 1000 && window.height() >= 600);
        // The real sound player on a machine without audio output: no sound, and nothing worse.
        QtSoundPlayer player;
        player.play(SoundPlayer::Sound::zero);
        player.play(SoundPlayer::Sound::redThreshold);
        QTest::qWait(100);
        // Qt's own dialogs speak French too.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Annuler"));
        QCOMPARE(buttons.button(QDialogButtonBox::Open)->text().remove(QLatin1Char('&')), QStringLiteral("Ouvrir"));
    }

    // A laptop screen smaller than the window: it opens maximised, its normal size within the screen.
    void fitsASmallScreen() {
        resetUserData();
        Launch launch({QRect(0, 0, 1366, 768)});
        QTRY_VERIFY(launch.window.isVisible());
        QVERIFY(launch.window.isMaximized());
        QVERIFY(QRect(0, 0, 1366, 768).contains(launch.window.normalGeometry()));
    }

    // Size, position and maximised state come back at the next launch, if they still lie on a screen.
    void remembersWhereItWasLeft() {
        resetUserData();
        const QList<QRect> twoScreens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
        {
            Launch first(twoScreens);
            QTRY_VERIFY(first.window.isVisible());
            first.window.setGeometry(2100, 100, 1200, 800);
            QVERIFY(first.window.close());
        }
        {
            Launch second(twoScreens);
            QTRY_VERIFY(second.window.isVisible());
            QCOMPARE(second.window.geometry(), QRect(2100, 100, 1200, 800));
            second.window.setWindowState(Qt::WindowMaximized);
            QVERIFY(second.window.close());
        }
        {
            Launch third(twoScreens);
            QTRY_VERIFY(third.window.isVisible());
            QVERIFY(third.window.isMaximized());
            third.window.setWindowState(Qt::WindowNoState);
            third.window.setGeometry(2100, 100, 1200, 800);
            QVERIFY(third.window.close());
        }
        // The second screen is gone: back on the first, centred.
        Launch fourth({QRect(0, 0, 1920, 1080)});
        QTRY_VERIFY(fourth.window.isVisible());
        QCOMPARE(fourth.window.size(), QSize(1400, 900));
        QVERIFY(QRect(0, 0, 1920, 1080).contains(fourth.window.geometry()));
    }

    void placements_data() {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("nothing remembered") << "" << QRect(260, 90, 1400, 900) << false;
        QTest::newRow("remembered") << "100,50,1200,700,0" << QRect(100, 50, 1200, 700) << false;
        QTest::newRow("maximised") << "100,50,1200,700,1" << QRect(100, 50, 1200, 700) << true;
        QTest::newRow("larger than the screen now") << "0,0,2500,1400,0" << QRect(0, 0, 1920, 1080) << false;
        QTest::newRow("title bar off every screen") << "100,-500,1200,700,0" << QRect(260, 90, 1400, 900) << false;
        QTest::newRow("on a screen that is gone") << "3000,100,1200,700,0" << QRect(260, 90, 1400, 900) << false;
        QTest::newRow("unreadable") << "a,b,c" << QRect(260, 90, 1400, 900) << false;
        QTest::newRow("absurd size") << "0,0,0,700,0" << QRect(260, 90, 1400, 900) << false;
    }
    void placements() {
        QFETCH(QString, remembered);
        const WindowPlacement p = placeWindow(QSize(1400, 900), QSize(1000, 600), QRect(0, 0, 1920, 1080),
                                              {QRect(0, 0, 1920, 1080)}, WindowPlacement::decode(remembered));
        QTEST(p.geometry, "geometry");
        QTEST(p.maximized, "maximized");
    }

    // kill -9 during a running timer: the next start offers the position back and resumes it exactly.
    void resumesAfterACrash() {
        resetUserData();
        writeFile(
            supportDirectory() + "/timers.json",
            R"([{"id":"t1","title":"Ouverture","speaker":"","duration_ms":600000,"warn_yellow_ms":1,"warn_red_ms":1,"notes":""}])");
        allowRemoteControl();
        Program program;
        const int port = program.port();
        QVERIFY2(port > 0, program.output.right(600).constData());
        QCOMPARE(HttpConnection(port).request("POST", "/api/control/select?position=1", kKey)->status, 200);
        QCOMPARE(HttpConnection(port).request("POST", "/api/control/start", kKey)->status, 200);
        const QString journal = supportDirectory() + "/transport.json";
        QTRY_VERIFY(readFile(journal).contains("\"running\":true"));
        QElapsedTimer sinceStart;
        sinceStart.start();
        program.process.kill();  // SIGKILL: nothing of the program's own runs
        program.process.waitForFinished();
        QVERIFY(readFile(journal).contains("\"current_id\":\"t1\""));

        // Started again with the server's automatic start: the screens have the show back as soon as the
        // server answers, before anyone says anything.
        {
            Program again;
            const int back = again.port();
            QVERIFY2(back > 0, again.output.right(600).constData());
            const auto status = HttpConnection(back).request("GET", "/api/status");
            QVERIFY2(status->body.contains("\"current_id\":\"t1\"") && status->body.contains("\"running\":true"),
                     status->body.left(400).constData());
            again.process.kill();
            again.process.waitForFinished();
        }

        ConsoleFixture f(false, true);
        QTRY_VERIFY(f.state().transport().running());  // back before the question is answered
        QCOMPARE(*f.state().currentId(), QStringLiteral("t1"));
        QTRY_VERIFY(ConsoleFixture::dialog("resumeDialog"));
        auto* question = ConsoleFixture::dialog("resumeDialog");
        QCOMPARE(question->windowTitle(), QStringLiteral("Le show a repris"));
        const QString text = question->findChild<QLabel*>("confirmText")->text();
        QVERIFY2(text.contains(QStringLiteral("« Ouverture » a repris à 09:5")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Le serveur des écrans est arrêté")), qPrintable(text));
        auto* keep = question->findChild<QPushButton*>("cancelButton");
        QCOMPARE(keep->text(), QStringLiteral("Continuer"));
        QVERIFY(keep->isDefault());
        QCOMPARE(question->findChild<QPushButton*>("confirmButton")->text(), QStringLiteral("Mettre en pause"));
        // Where the wall clock says it is: the whole time since the start, the crash included.
        const int64_t remaining = f.state().transport().remainingAt(f.platform.registry.clock().nowMs());
        const int64_t expected = 600000 - sinceStart.elapsed();
        QVERIFY2(remaining <= expected + 50 && remaining > expected - 5000, qPrintable(QString::number(remaining - expected)));
        // Return keeps the show.
        QTest::keyClick(question, Qt::Key_Return);
        QTRY_VERIFY(!ConsoleFixture::dialog("resumeDialog"));
        QVERIFY(f.state().transport().running());
        QVERIFY(readFile(journal).contains("\"running\":true"));
    }

    // SIGTERM, SIGINT and SIGHUP quit like the window: no question, every write done, exit code 0; a show
    // that was running stays on disk to be offered back.
    void quitSignals_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void quitSignals() {
        QFETCH(int, signalNumber);
        resetUserData();
        writeFile(
            supportDirectory() + "/timers.json",
            R"([{"id":"t1","title":"Ouverture","speaker":"","duration_ms":600000,"warn_yellow_ms":1,"warn_red_ms":1,"notes":""}])");
        allowRemoteControl();
        Program program;
        const int port = program.port();
        QVERIFY2(port > 0, program.output.right(600).constData());
        QCOMPARE(HttpConnection(port).request("POST", "/api/control/select?position=1", kKey)->status, 200);
        QCOMPARE(HttpConnection(port).request("POST", "/api/control/start", kKey)->status, 200);
        QCOMPARE(HttpConnection(port).request("POST", "/api/control/blackout?on=true", kKey)->status, 200);
        ::kill(pid_t(program.process.processId()), signalNumber);
        QVERIFY(program.process.waitForFinished(10000));
        program.output += program.process.readAllStandardOutput();
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY2(program.output.contains(QTest::currentDataTag() + QByteArray(" reçu: Cuevane se ferme")),
                 program.output.right(600).constData());
        QVERIFY(readFile(supportDirectory() + "/app_settings.json").contains("\"blackout\":true"));
        QVERIFY(readFile(supportDirectory() + "/transport.json").contains("\"running\":true"));
        // The position says why the show stopped: the next start does not call it a crash.
        QVERIFY(readFile(supportDirectory() + "/transport.json")
                    .contains("\"ended\":\"" + QByteArray(QTest::currentDataTag()) + "\""));
    }

    // A timer waiting for its fixed start keeps waiting after a kill -9: the next run shows it waiting, and
    // says so, instead of a frozen countdown.
    void aFixedStartWaitSurvivesACrash() {
        resetUserData();
        const QString at = QDateTime::currentDateTime().addSecs(600).toString(QStringLiteral("HH:mm"));
        writeFile(
            supportDirectory() + "/timers.json",
            (R"([{"id":"t1","title":"Ouverture","speaker":"","duration_ms":600000,"warn_yellow_ms":1,"warn_red_ms":1,"notes":""},)"
             R"({"id":"t2","title":"Pause café","speaker":"","duration_ms":600000,"warn_yellow_ms":1,"warn_red_ms":1,"notes":"",)"
             R"("fixed_start":")" +
             at + R"("}])")
                .toUtf8());
        allowRemoteControl();
        Program program;
        const int port = program.port();
        QVERIFY2(port > 0, program.output.right(600).constData());
        for (const char* action :
             {"/api/control/autoadvance?on=true", "/api/control/select?position=1", "/api/control/start", "/api/control/next"})
            QCOMPARE(HttpConnection(port).request("POST", action, kKey)->status, 200);
        const QString journal = supportDirectory() + "/transport.json";
        QTRY_VERIFY(readFile(journal).contains("\"starts_at\":"));
        program.process.kill();
        program.process.waitForFinished();

        ConsoleFixture f(false, true);
        QTRY_COMPARE(f.state().currentId().value_or(QString()), QStringLiteral("t2"));
        QTRY_VERIFY(f.state().startsAt().has_value());
        QVERIFY(!f.state().transport().running());
        QVERIFY(*f.state().startsAt() > QDateTime::currentMSecsSinceEpoch() + 500000);
        QTRY_VERIFY(currentNotice(f.app).contains(QStringLiteral("attend de nouveau son début fixe (démarre seul à ") + at));
    }

    // One copy per data folder: a second launch brings the first forward and leaves; a copy on another
    // folder runs beside it; a copy killed with -9 does not keep the folder; a holder that cannot be
    // reached is said so.
    void oneCopyPerDataFolder() {
        resetUserData();
        allowRemoteControl();
        auto first = std::make_unique<Program>();
        QVERIFY2(first->port() > 0, first->output.right(600).constData());
        {
            Program second;
            QVERIFY(second.process.waitForFinished(10000));
            QCOMPARE(second.process.exitCode(), 0);
        }
        QVERIFY(!first->waitFor(QStringLiteral("Cuevane lancé une seconde fois sur ce dossier")).isEmpty());
        {
            QTemporaryDir otherFolder;
            Program elsewhere(otherFolder.path());
            QVERIFY2(
                elsewhere.waitFor(QStringLiteral("Serveur démarré")).size() > 0 || elsewhere.process.state() == QProcess::Running,
                elsewhere.output.right(400).constData());
            QCOMPARE(elsewhere.process.state(), QProcess::Running);
        }
        first->process.kill();
        first->process.waitForFinished();
        first.reset();
        {
            Program afterCrash;
            QVERIFY2(afterCrash.port() > 0, afterCrash.output.right(600).constData());
        }
        // A live holder that does not answer (another program's lock): said, and the copy leaves.
        QLockFile held(supportDirectory() + "/cuevane.lock");
        QVERIFY(held.tryLock(0));
        Program refused;
        QVERIFY(!refused.waitFor(QStringLiteral("Cuevane est déjà ouvert\n")).isEmpty());
        QVERIFY(!refused.output.contains("Serveur démarré"));
    }

    // A clean exit leaves nothing to resume; "Mettre en pause" keeps the position, paused.
    void cleanExitAndDecline() {
        resetUserData();
        const QString journal = supportDirectory() + "/transport.json";
        QByteArray kept;
        {
            ConsoleFixture f;
            f.room().addTimer(Cuevane("A", 60000, {.id = QStringLiteral("a")}));
            f.room().selectTimer(QStringLiteral("a"));
            QVERIFY(readFile(journal).contains("\"running\":false"));
            f.room().start();
            QVERIFY(readFile(journal).contains("\"running\":true"));
            kept = readFile(journal);
        }
        QVERIFY(!QFileInfo::exists(journal));
        {
            ConsoleFixture clean(true, true);
            ConsoleFixture::settle();
            QVERIFY(!ConsoleFixture::dialog("resumeDialog"));
            QVERIFY(!clean.state().currentId());
        }
        writeFile(journal, kept);  // as a crash leaves it
        ConsoleFixture f(true, true);
        QTRY_VERIFY(ConsoleFixture::dialog("resumeDialog"));
        QVERIFY(f.state().transport().running());
        f.click(f.button(ConsoleFixture::dialog("resumeDialog"), "confirmButton"));  // "Mettre en pause"
        QTRY_VERIFY(!ConsoleFixture::dialog("resumeDialog"));
        QCOMPARE(*f.state().currentId(), QStringLiteral("a"));
        QVERIFY(!f.state().transport().running());
        QVERIFY(readFile(journal).contains("\"running\":false"));
    }

    // Closing during a show asks first ("Annuler" is the default); a session that ends is not held up.
    void closingDuringAShowAsksFirst() {
        resetUserData();
        {
            Launch launch({QRect(0, 0, 1920, 1080)});
            QTRY_VERIFY(launch.window.isVisible());
            RoomStateNotifier& room = launch.app->container().read(roomStateProvider);
            room.addTimer(Cuevane(QStringLiteral("Keynote"), 600000));
            room.selectTimer(room.state().timers()[0].id());
            room.start();
            QVERIFY(!launch.window.close());
            QTRY_VERIFY(visibleDialog("quitDialog"));
            auto* dialog = visibleDialog("quitDialog");
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Quitter Cuevane ?"));
            QVERIFY(
                dialog->findChild<QLabel*>("confirmText")->text().contains(QStringLiteral("Le timer « Keynote » est en cours.")));
            auto* cancel = dialog->findChild<QPushButton*>("cancelButton");
            QVERIFY(cancel->isDefault());
            QTest::mouseClick(cancel, Qt::LeftButton);
            QTRY_VERIFY(!visibleDialog("quitDialog"));
            QVERIFY(launch.window.isVisible());
            QVERIFY(room.state().transport().running());

            QVERIFY(!launch.window.close());
            QTRY_VERIFY(visibleDialog("quitDialog"));
            QTest::mouseClick(visibleDialog("quitDialog")->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
            QTRY_VERIFY(!launch.window.isVisible());
        }
        {
            // A paused timer with time used is a show too: asked, with where it stands.
            Launch paused({QRect(0, 0, 1920, 1080)});
            QTRY_VERIFY(paused.window.isVisible());
            RoomStateNotifier& room = paused.app->container().read(roomStateProvider);
            QTRY_VERIFY(!room.state().timers().isEmpty());
            room.selectTimer(room.state().timers()[0].id());
            room.subtractTime(12000);
            QVERIFY(!paused.window.close());
            QTRY_VERIFY(visibleDialog("quitDialog"));
            QVERIFY(visibleDialog("quitDialog")
                        ->findChild<QLabel*>("confirmText")
                        ->text()
                        .startsWith(QStringLiteral("Le timer « Keynote » est en pause à 09:48.")));
            QTest::mouseClick(visibleDialog("quitDialog")->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
            QTRY_VERIFY(!paused.window.isVisible());
        }
        {
            // Nothing live and no screen: closes at once.
            Launch again({QRect(0, 0, 1920, 1080)});
            RoomStateNotifier& room = again.app->container().read(roomStateProvider);
            QTRY_VERIFY(!room.state().timers().isEmpty());
            room.selectTimer(room.state().timers()[0].id());
            QTRY_VERIFY(again.window.isVisible());
            QVERIFY(again.window.close());
        }
        // A running show when the system's session ends: closes without a question.
        Launch ending({QRect(0, 0, 1920, 1080)});
        RoomStateNotifier& room = ending.app->container().read(roomStateProvider);
        QTRY_VERIFY(!room.state().timers().isEmpty());
        room.selectTimer(room.state().timers()[0].id());
        room.start();
        ending.app->endingSession();
        QVERIFY(ending.window.close());
    }
};

CUEVANE_TEST_MAIN(TestAppStart)
#include "tst_app_start.moc"
