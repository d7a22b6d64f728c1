#pragma once

#include "console/app_services.h"
#include "console/main.h"
#include "room_fixture.h"
#include "show/rules/show_shortcuts.h"
#include "show/state/provider_container.h"
#include "show/state/room_state_provider.h"
#include "test_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

namespace cuevane::test {

// The whole console in a real window (offscreen), on a fresh support directory, with a fake clock and fake
// file dialogs. Everything else is the real thing.
struct ConsoleFixture {
    // keepUserData: start on the preferences and files already there, as a restart would.
    explicit ConsoleFixture(bool fakeClock = true, bool keepUserData = false) {
        if (!keepUserData) resetUserData();
        if (!fakeClock) platform.registry.setClock(std::make_shared<SystemClock>());
        window = std::make_unique<QMainWindow>();
        window->resize(1400, 900);
        app = new CuevaneApp(platform.registry, window.get());
        window->setCentralWidget(app);
        window->show();
        QApplication::setActiveWindow(window.get());
        // The window on screen before a test touches it (a constructor cannot QVERIFY).
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the console window was not shown");
        // The keys' timing is the test's: a finger's pause between two presses is played, not waited for.
        container().read(appServicesProvider).shortcuts().setKeyboardClock([this] { return keyboardMs; });
    }
    ~ConsoleFixture() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window.get() && w->isVisible()) w->close();
        window.reset();
    }
    ProviderContainer& container() { return app->container(); }
    RoomStateNotifier& room() { return container().read(roomStateProvider); }
    const RoomState& state() { return room().state(); }

    template <class T = QWidget>
    T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }
    // A visible top-level dialog with this object name (the newest one).
    template <class T = QWidget>
    static T* dialog(const QString& name) {
        T* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                if (auto* t = qobject_cast<T*>(w)) found = t;
        return found;
    }
    static void click(QAbstractButton* button) {
        QVERIFY2(button, "button not found");
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static QAbstractButton* button(QWidget* in, const QString& name) {
        return in ? in->findChild<QAbstractButton*>(name) : nullptr;
    }
    // The window at this size with its layouts done: the size reaches the window, then what that posts
    // (layout requests, updates) is delivered. Nothing is waited for a set time.
    bool resizeTo(QSize size) {
        window->resize(size);
        if (!QTest::qWaitFor([&] { return window->size() == size; }, 5000)) return false;
        settle();
        return true;
    }
    // Delivers what is posted, and what that posts in turn.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // The time a finger takes between two presses of a key; a system's repeat comes sooner.
    void betweenPresses() { keyboardMs += 40; }
    QStringList addTimers(std::initializer_list<int64_t> durations) { return addLetteredTimers(room(), durations); }
    QString titles() {
        QString out;
        for (const auto& t : state().timers()) out += t.title();
        return out;
    }

    TestPlatform platform;
    std::unique_ptr<QMainWindow> window;
    CuevaneApp* app = nullptr;
    int64_t keyboardMs = 0;
};

}  // namespace cuevane::test
