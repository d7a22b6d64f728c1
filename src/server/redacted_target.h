#pragma once

#include <string>
#include <string_view>

namespace cuevane {

// A request target as the log shows it: the value of every query parameter whose name, once decoded, is
// "key" in any case is replaced by "…" ("?k%65y=s3cret&x=1" gives "?k%65y=…&x=1"). The remote-control key
// may travel in the query and must never reach the log, whatever the route says of the request.
std::string redactedTarget(std::string_view target);

}  // namespace cuevane
