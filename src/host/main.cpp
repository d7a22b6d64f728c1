#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Cuevane"));
    window.resize(1400, 900);
    window.show();
    return app.exec();
}
