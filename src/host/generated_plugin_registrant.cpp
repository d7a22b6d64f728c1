#include "generated_plugin_registrant.h"

#include "platform/platform_registry.h"
#include "platform/qt/qt_file_dialogs.h"
#include "platform/qt/qt_package_info.h"
#include "platform/qt/qt_preferences.h"
#include "platform/qt/qt_screen_info.h"
#include "platform/qt/qt_sound_player.h"
#include "platform/qt/qt_standard_directories.h"
#include "platform/qt/qt_url_launcher.h"
#include "platform/qt/qt_window_manager.h"
#include "platform/wake_lock.h"
#if defined(Q_OS_LINUX)
#include "platform/linux/dbus_wake_lock.h"
#elif defined(Q_OS_MACOS)
#include "platform/macos/iokit_wake_lock.h"
#endif

namespace {
// Where the platform offers no way to keep the screen awake, the binding fails and the app carries on.
class UnavailableWakeLock final : public cuevane::WakeLock {
public:
    void enable() override { throw cuevane::PlatformError("non pris en charge sur cette plate-forme"); }
    bool enabled() const override { return false; }
};
}  // namespace

void RegisterGeneratedPlugins(cuevane::PlatformRegistry& registry) {
    using namespace cuevane;
    registry.registerPlugin(std::make_unique<QtFileDialogs>());
    registry.registerPlugin(std::make_unique<QtPackageInfo>());
    registry.registerPlugin(std::make_unique<QtStandardDirectories>());
    auto screens = std::make_unique<QtScreenInfo>();
    const ScreenInfo* screenInfo = screens.get();
    registry.registerPlugin(std::move(screens));
    registry.registerPlugin(std::make_unique<QtPreferences>());
    registry.registerPlugin(std::make_unique<QtUrlLauncher>());
#if defined(Q_OS_LINUX)
    registry.registerPlugin(std::make_unique<DbusWakeLock>());
#elif defined(Q_OS_MACOS)
    registry.registerPlugin(std::make_unique<IOKitWakeLock>());
#else
    registry.registerPlugin(std::make_unique<UnavailableWakeLock>());
#endif
    registry.registerPlugin(std::make_unique<QtWindowManager>(screenInfo));
    registry.registerPlugin(std::make_unique<QtSoundPlayer>());
}
