#pragma once

#include <cstddef>
#include <cstdint>

namespace cuevane::limits {

// What a file, an import or a client can make the application hold. A real show has a few dozen timers;
// these leave a wide margin and still keep a hostile file from costing the operator the console.
constexpr int kMaxTimers = 10000;
// timers.json, app_settings.json and an imported configuration.
constexpr int64_t kMaxShowFileBytes = 32LL * 1024 * 1024;
// No show file nests more than a handful of levels; parsers and the readers behind them recurse.
constexpr int kMaxJsonDepth = 32;
// Values (scalars, arrays, objects) in one JSON text: 10 000 timers take about 90 000.
constexpr size_t kMaxJsonValues = 1000000;
// A show followed from another post: what its transport may say. A countdown (or its overtime) of more than
// a year, or an instant past what a page's JavaScript counts exactly, is not a show.
constexpr int64_t kMaxFollowedRemainingMs = 366LL * 24 * 3600 * 1000;
constexpr int64_t kMaxFollowedInstantMs = 1LL << 53;

}  // namespace cuevane::limits
