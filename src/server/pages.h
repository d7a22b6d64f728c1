#pragma once

#include <memory>
#include <string>

namespace cuevane {

// The self-contained pages the server sends, read once from the library's resources.
std::shared_ptr<const std::string> viewerPage();
std::shared_ptr<const std::string> debugPage();
std::shared_ptr<const std::string> agendaPage();  // the rundown for backstage and foyer screens
std::shared_ptr<const std::string> clockPage();  // the time of day, studio-clock style
std::shared_ptr<const std::string> roomsPage();  // every show on the broker, for a relay that follows them all

}  // namespace cuevane
