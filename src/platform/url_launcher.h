#pragma once

#include "platform/platform_plugin.h"

#include <QUrl>

namespace cuevane {

class UrlLauncher : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("url_launcher"); }
    // Opens the address in the default browser; false when nothing could open it.
    virtual bool launch(const QUrl& url) = 0;
    // Whether something here can open the address (a browser for web addresses).
    virtual bool canLaunch(const QUrl& url) const {
        return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    }
};

}  // namespace cuevane
