#pragma once

#include "platform/platform_plugin.h"

#include <QUrl>

namespace cuevane {

class UrlLauncher : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("url_launcher"); }
    // Opens the address in the default browser; false when nothing could open it.
    virtual bool launch(const QUrl& url) = 0;
};

}  // namespace cuevane
