/*
 * Declares the UrlLauncher implementation built on QDesktopServices.
 */
#pragma once

#include "platform/url_launcher.h"

namespace cuevane {

class QtUrlLauncher final : public UrlLauncher {
public:
    bool launch(const QUrl& url) override;
};

}  // namespace cuevane
