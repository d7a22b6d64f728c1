#pragma once

#include "core/support/json_fwd.h"

#include <cstdint>
#include <optional>

namespace cuevane {

// The countdown of the current timer. While running, remaining at t = remainingMs − (t − startedAt), never < 0.
class TransportState {
public:
    TransportState() = default;
    TransportState(bool running, std::optional<int64_t> startedAt, int64_t remainingMs)
        : running_(running), startedAt_(startedAt), remainingMs_(remainingMs) {}

    bool running() const { return running_; }
    std::optional<int64_t> startedAt() const { return startedAt_; }
    int64_t remainingMs() const { return remainingMs_; }
    int64_t elapsedMs() const { return 0; }

    struct Changes {
        std::optional<bool> running;
        std::optional<int64_t> startedAt;  // none keeps the old anchor: a copy never clears it
        std::optional<int64_t> remainingMs;
    };
    TransportState copyWith(Changes c) const;

    // Remaining time at instant now by the time model (startedAt none counts as now).
    int64_t remainingAt(int64_t now) const;
    // The same without the floor at 0: below zero by how far past zero a running timer is (overtime).
    int64_t signedRemainingAt(int64_t now) const;

    Json toJson() const;

private:
    bool running_ = false;
    std::optional<int64_t> startedAt_;
    int64_t remainingMs_ = 0;
};

}  // namespace cuevane
