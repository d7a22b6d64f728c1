#pragma once

#include "platform/standard_directories.h"

namespace cuevane::test {

// A support folder of its own, for a second post (or a standby) in the same test process.
class FolderDirectories final : public StandardDirectories {
public:
    explicit FolderDirectories(QString dir) : dir_(std::move(dir)) {}
    QString applicationSupportDirectory() const override { return dir_; }

private:
    QString dir_;
};

}  // namespace cuevane::test
