#include "app_delegate.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    QApplication::setApplicationVersion(QStringLiteral(CUEVANE_VERSION));
    AppDelegate delegate(app);
    MainWindow window;
    return QApplication::exec();
}
