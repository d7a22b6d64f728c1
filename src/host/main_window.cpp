#include "main_window.h"

#include "generated_plugin_registrant.h"
#include "console/main.h"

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
