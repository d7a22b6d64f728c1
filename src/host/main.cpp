#include "app_delegate.h"
#include "command_line.h"
#include "main_window.h"

#include "core/support/log.h"
#include "mqtt/relay.h"
#include "platform/qt/qt_standard_directories.h"
#include "show/instance_lock.h"

#include <QApplication>
#include <QMessageBox>
#include <string_view>

int main(int argc, char** argv) {
    // Before the application object: --version and --help need no display.
    if (const auto exitCode = handleCommandLine(argc, argv)) return *exitCode;
    // A relay runs without a window, and beside the app on the same machine: no instance lock.
    if (argc > 1 && std::string_view(argv[1]) == "--relay") return cuevane::runRelay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    QApplication::setApplicationVersion(QStringLiteral(CUEVANE_VERSION));
    AppDelegate delegate(app);
    // One copy per data folder: a second launch brings the first forward instead of writing over its files.
    cuevane::InstanceLock instance(cuevane::QtStandardDirectories().applicationSupportDirectory());
    if (!instance.acquire()) {
        if (instance.askHolderToShow()) return 0;
        cuevane::log(QStringLiteral("Cuevane est déjà ouvert"));
        QMessageBox::information(nullptr, QStringLiteral("Cuevane"), QStringLiteral("Cuevane est déjà ouvert"));
        return 1;
    }
    MainWindow window;
    QObject::connect(&instance, &cuevane::InstanceLock::showRequested, &window, &MainWindow::bringForward);
    return QApplication::exec();
}
