#pragma once

#include "console/pages/configuration_page.h"
#include "show/storage/transport_journal.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QMainWindow;
class QStackedWidget;

namespace cuevane {

class ConfigurationPage;
class ControllerPage;
class PlatformRegistry;
class ProviderContainer;

// The root of the interface: the light and dark themes, the container of the global state holders, and
// the screens (the controller page as home, the configuration page on top of it when open).
class CuevaneApp : public QWidget {
    Q_OBJECT
public:
    explicit CuevaneApp(PlatformRegistry& platform, QWidget* parent = nullptr);
    ~CuevaneApp() override;

    ProviderContainer& container() { return *container_; }
    ControllerPage* home() const { return home_; }
    ConfigurationPage* configuration() const { return configuration_; }
    void openConfiguration();
    void closeConfiguration();
    // The system's session ends (log out, shut down): closing asks nothing then.
    void endingSession() { sessionEnding_ = true; }
    // A quit signal (SIGTERM, SIGINT, SIGHUP): the window closes without a question, every write done; a
    // show the question would have been about stays on disk, offered back at the next start.
    void quitOnSignal(const QString& signalName);

protected:
    void changeEvent(QEvent* event) override;
    // The window's close: asked first during a show; the window's place is kept for the next launch.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The show found running at start is back on the screens: asked whether to keep it running.
    void showResumed(const TransportJournal::Resumed& resumed);
    std::unique_ptr<ProviderContainer> container_;
    bool quitConfirmed_ = false;
    bool sessionEnding_ = false;
    QStackedWidget* stack_;
    ControllerPage* home_;
    QPointer<ConfigurationPage> configuration_;
};

// Binds the platform services the application uses; a missing one is logged and the others still bind.
void bindPlugins(const PlatformRegistry& platform);

// Keeps the window's size, position and maximised state for the next launch.
void rememberWindowPlacement(const QWidget& window, const PlatformRegistry& platform);

// The entry of the application library: binds the plug-ins, keeps the screen awake, prepares the main
// window (1400 × 900 centred, or where the operator left it, always within the screens; at least
// 1000 × 600, titled "Cuevane"), installs CuevaneApp, shows it.
CuevaneApp& runApp(QMainWindow& window, PlatformRegistry& platform);

}  // namespace cuevane
