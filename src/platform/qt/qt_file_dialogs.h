/*
 * Declares the file dialogs built on QFileDialog, where a cancelled dialog gives an empty
 * optional.
 */
#pragma once

#include "platform/file_dialogs.h"

namespace cuevane {

class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName, const QStringList& extensions) override;
    std::optional<QString> openFile(const QString& title, const QStringList& extensions) override;
};

}  // namespace cuevane
