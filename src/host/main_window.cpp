#include "main_window.h"

#include "console/main.h"
#include "generated_plugin_registrant.h"

MainWindow::MainWindow() {
    RegisterGeneratedPlugins(registry_);
    cuevane::runApp(*this, registry_);
}

void MainWindow::bringForward() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}
