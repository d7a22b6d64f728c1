#include "test_environment.h"

#include "platform/qt/qt_preferences.h"
#include "platform/qt/qt_standard_directories.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace cuevane::test {

namespace {
// Removed when the process ends normally, with everything the test left in it.
std::unique_ptr<QTemporaryDir>& home() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

void isolateUserDirectories() {
    if (home()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/cuevane-test-XXXXXX");
    const QByteArray path = home()->path().toUtf8();
    qputenv("HOME", path);
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    qputenv("XDG_RUNTIME_DIR", path + "/runtime");
    QDir().mkpath(home()->path() + "/runtime");
    QFile::setPermissions(home()->path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString testHome() { return home() ? home()->path() : QString(); }

QString supportDirectory() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

void resetUserData() {
    QDir(supportDirectory()).removeRecursively();
    QDir(testHome() + "/config").removeRecursively();
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    f.write(content);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

TestPlatform::TestPlatform() : clock(std::make_shared<FakeClock>()) {
    registry.setClock(clock);
    auto dialogsPlugin = std::make_unique<FakeFileDialogs>();
    dialogs = dialogsPlugin.get();
    registry.registerPlugin(std::move(dialogsPlugin));
    auto urlPlugin = std::make_unique<FakeUrlLauncher>();
    urls = urlPlugin.get();
    registry.registerPlugin(std::move(urlPlugin));
    registry.registerPlugin(std::make_unique<QtStandardDirectories>());
    registry.registerPlugin(std::make_unique<QtPreferences>());
    auto soundPlugin = std::make_unique<FakeSoundPlayer>();
    sounds = soundPlugin.get();
    registry.registerPlugin(std::move(soundPlugin));
}

}  // namespace cuevane::test
