/*
 * Checks that the settings are loaded from the preferences, saved to them and announced to
 * observers. A restart is played by destroying one AppSettingsNotifier and building another over
 * the same store, which some tests also read or fill directly through QSettings. Loading finishes
 * some time after construction, so makeNotifier waits for it before a test looks at the state. The
 * log lines are compared too, which makes the moment a LogCapture is created part of each such
 * test.
 */
#include "core/support/log.h"
#include "platform/preferences.h"
#include "show/state/app_settings_provider.h"
#include "test_environment.h"

#include <QSettings>

using namespace cuevane;
using namespace cuevane::test;

class TestAppSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPlatform> platform;
    // Runs the event loop for up to a second until loading ends. A timeout only warns and still
    // returns the notifier, so the failure then shows in the caller's checks.
    std::unique_ptr<AppSettingsNotifier> makeNotifier() {
        auto n = std::make_unique<AppSettingsNotifier>(platform->registry.get<Preferences>());
        if (!QTest::qWaitFor([&] { return n->loaded(); }, 1000)) qWarning("the preferences were not loaded");
        return n;
    }

private slots:
    void init() {
        resetUserData();
        platform = std::make_unique<TestPlatform>();
    }

    void firstRunDefaults() {
        // Created before the notifier, to catch the lines written while loading.
        LogCapture logs;
        auto n = makeNotifier();
        QVERIFY(!n->state().autoStartServer());
        QVERIFY(!n->state().selectedNetworkInterface());
        QVERIFY(!n->state().timecodeNetworkInterface());
        QCOMPARE(logs.lines(), (QStringList{"AppSettings: Chargement des paramètres", "  - auto_start_server: false",
                                            "AppSettings: État final = autoStartServer: false"}));
    }

    void valuesSurviveARestart() {
        {
            auto n = makeNotifier();
            // Created after loading, so that only the three lines of the save are compared.
            LogCapture logs;
            n->setAutoStartServer(true);
            QCOMPARE(logs.lines(),
                     (QStringList{"AppSettings: Sauvegarde auto_start_server = true",
                                  "AppSettings: Sauvegardé avec succès, état = true", "AppSettings: Vérification = true"}));
            n->setSelectedNetworkInterface(QStringLiteral("192.168.1.20"));
            n->setTimecodeNetworkInterface(QStringLiteral("10.0.0.5"));
        }
        auto n = makeNotifier();
        QVERIFY(n->state().autoStartServer());
        QCOMPARE(n->state().selectedNetworkInterface(), std::optional<QString>("192.168.1.20"));
        QCOMPARE(n->state().timecodeNetworkInterface(), std::optional<QString>("10.0.0.5"));

        // Clearing a value removes its key from the store and leaves the other interface alone.
        n->setSelectedNetworkInterface(std::nullopt);
        QVERIFY(!n->state().selectedNetworkInterface());
        QCOMPARE(n->state().timecodeNetworkInterface(), std::optional<QString>("10.0.0.5"));
        QVERIFY(!QSettings("Cuevane", "Cuevane").contains("selected_network_interface"));
        QCOMPARE(QSettings("Cuevane", "Cuevane").value("auto_start_server").toBool(), true);
    }

    // One value of the wrong type drops the others as well: auto_start_server is stored as true,
    // yet the state stays at false. The inner block destroys the QSettings object, which writes
    // its values out before the notifier reads them.
    void wrongTypeFailsTheWholeLoad() {
        {
            QSettings s("Cuevane", "Cuevane");
            s.setValue("auto_start_server", true);
            s.setValue("selected_network_interface", QStringList{"a", "b"});
        }
        LogCapture logs;
        auto n = makeNotifier();
        QVERIFY(!n->state().autoStartServer());
        QVERIFY(!n->state().selectedNetworkInterface());
        QCOMPARE(logs.lines().size(), 1);
        QVERIFY(logs.lines().first().startsWith("Erreur lors du chargement des paramètres: "));
    }

    void observersSeeEachChange() {
        auto n = makeNotifier();
        // Attached after loading, so the count is of the two setters alone.
        QSignalSpy spy(n.get(), &AppSettingsNotifier::changed);
        n->setAutoStartServer(true);
        n->setTimecodeNetworkInterface(QStringLiteral("1.2.3.4"));
        QCOMPARE(spy.count(), 2);
    }
};

CUEVANE_TEST_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
