#pragma once

#include "platform/platform_plugin.h"

#include <QStringList>
#include <optional>

namespace cuevane {

// Open and save dialogs. Extensions are given without the dot ("json"); a cancelled dialog gives none.
class FileDialogs : public PlatformPlugin {
public:
    QString pluginName() const override { return QStringLiteral("file_selector"); }
    virtual std::optional<QString> saveFile(const QString& title, const QString& suggestedName,
                                            const QStringList& extensions) = 0;
    // An empty title means the platform's default title.
    virtual std::optional<QString> openFile(const QString& title, const QStringList& extensions) = 0;
};

}  // namespace cuevane
