#pragma once

#include <memory>
#include <string>

namespace cuevane {

// The two self-contained pages the server sends, read once from the library's resources.
std::shared_ptr<const std::string> viewerPage();
std::shared_ptr<const std::string> debugPage();

}  // namespace cuevane
