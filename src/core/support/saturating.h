#pragma once

#include <cstdint>
#include <limits>

namespace cuevane {

// Millisecond arithmetic on values that files, imports and the network carry: any 64-bit input gives the
// nearest representable result instead of overflowing.
inline int64_t satAdd(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t satSub(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// remainingMs − (now − startedAt), the running countdown's value at `now`, never below 0.
inline int64_t remainingSince(int64_t remainingMs, int64_t startedAt, int64_t now) {
    const int64_t r = satSub(remainingMs, satSub(now, startedAt));
    return r < 0 ? 0 : r;
}

}  // namespace cuevane
