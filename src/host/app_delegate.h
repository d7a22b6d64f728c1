#pragma once

#include <QObject>

class QApplication;

// Application-wide behaviour of the host: closing the last window quits.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QApplication& app);
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
};
