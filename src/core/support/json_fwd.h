#pragma once

#include <nlohmann/json_fwd.hpp>

namespace cuevane {

// The JSON value type, declared only: headers of records name it, and the files that build or read JSON
// include support/json.h (the parser and its templates cost every file that includes them).
using Json = nlohmann::ordered_json;

}  // namespace cuevane
