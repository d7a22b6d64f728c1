#pragma once

#include "fake_clock.h"
#include "fake_file_dialogs.h"
#include "fake_sound_player.h"
#include "fake_url_launcher.h"
#include "platform/platform_registry.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtTest>
#include <memory>

namespace cuevane::test {

// Points HOME and the XDG directories at a temporary directory for the whole test process, so that the
// real support directory and the real preferences store are used without touching the user's own.
// Call before the application object exists.
void isolateUserDirectories();
QString testHome();

// The application support directory of this test process (created on demand).
QString supportDirectory();
// Removes the support directory and the preferences, as on a fresh machine.
void resetUserData();

void writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);

// A registry with the real directories and preferences, a fake clock and fake file dialogs.
struct TestPlatform {
    TestPlatform();
    PlatformRegistry registry;
    std::shared_ptr<FakeClock> clock;
    FakeFileDialogs* dialogs = nullptr;
    FakeUrlLauncher* urls = nullptr;
    FakeSoundPlayer* sounds = nullptr;
};

}  // namespace cuevane::test

// Like QTEST_MAIN, with the user directories isolated and the application named "Cuevane".
#define CUEVANE_TEST_MAIN(TestClass)                                 \
    int main(int argc, char** argv) {                                \
        cuevane::test::isolateUserDirectories();                     \
        QApplication app(argc, argv);                                \
        QApplication::setApplicationName(QStringLiteral("Cuevane")); \
        TestClass tc;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                   \
        return QTest::qExec(&tc, argc, argv);                        \
    }
