#pragma once

#include "platform/platform_registry.h"

#include <QMainWindow>

// The main window: registers the platform plug-ins, then hands itself to the application library.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    // Another launch asked for this window: out of the dock or from behind the others.
    void bringForward();

private:
    cuevane::PlatformRegistry registry_;
};
