/*
 * Hands the address to the desktop's own handler through QDesktopServices.
 */
#include "platform/qt/qt_url_launcher.h"

#include <QDesktopServices>

namespace cuevane {

bool QtUrlLauncher::launch(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace cuevane
