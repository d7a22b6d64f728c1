#pragma once

#include "remote/control_command.h"

#include <string>
#include <string_view>

namespace cuevane {

// The HTTP form of a remote action: the part of the path after "/api/control/" ("start", "add",
// "message/show", …) and the query ("ms=30000", "position=2", "text=Bravo&color=red", "on=true").
ControlParse parseHttpControl(std::string_view action, std::string_view query);

// Equal texts, compared in a time that does not tell how much of a wrong key was right.
bool keysMatch(std::string_view presented, std::string_view expected);

}  // namespace cuevane
