/*
 * Reports the application name and version that QCoreApplication holds when asked.
 */
#include "platform/qt/qt_package_info.h"

#include <QCoreApplication>

namespace cuevane {

QString QtPackageInfo::appName() const { return QCoreApplication::applicationName(); }
QString QtPackageInfo::version() const { return QCoreApplication::applicationVersion(); }

}  // namespace cuevane
