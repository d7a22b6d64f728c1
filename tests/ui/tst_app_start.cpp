#include "main.h"
#include "platform/platform_registry.h"
#include "platform/qt/qt_preferences.h"
#include "platform/qt/qt_screen_info.h"
#include "platform/qt/qt_standard_directories.h"
#include "platform/qt/qt_window_manager.h"
#include "platform/wake_lock.h"
#include "support/log.h"
#include "test_environment.h"
#include "ui/pages/controller_page.h"

#include <QMainWindow>

using namespace cuevane;
using namespace cuevane::test;

namespace {
class RefusedWakeLock final : public WakeLock {
public:
    void enable() override { throw PlatformError("pas de bus de session D-Bus"); }
    bool enabled() const override { return false; }
};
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
        auto screens = std::make_unique<QtScreenInfo>();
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
        window.resize(800, 400);
        QVERIFY(window.width() >= 1000 && window.height() >= 600);
    }
};

CUEVANE_TEST_MAIN(TestAppStart)
#include "tst_app_start.moc"
