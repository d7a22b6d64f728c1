#pragma once

#include "platform/standard_directories.h"

namespace cuevane {

// The support directory is a folder given at start: a relay's data folder, a second post in one process.
class FolderDirectories final : public StandardDirectories {
public:
    explicit FolderDirectories(QString dir) : dir_(std::move(dir)) {}
    QString applicationSupportDirectory() const override { return dir_; }

private:
    QString dir_;
};

}  // namespace cuevane
