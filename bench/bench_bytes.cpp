// Bytes per viewer per change on the wire, for rundowns of 5, 100 and 500 timers (titles, speakers, notes):
// the whole state as every change sent it, the same compressed (permessage-deflate, once per change), and the
// compact protocol's patches, plain and compressed; the first state, plain and compressed. On a shared
// link, the time to reach N viewers is about N × bytes ÷ the link's rate. Figures, never pass/fail.
// Usage: bench_bytes
#include "core/models/room_state.h"
#include "server/deflate.h"
#include "server/encoded_state.h"
#include "server/state_patches.h"
#include "venue_rundown.h"

#include <cstdio>

using namespace cuevane;

namespace {
RoomStatePtr show(int timers) {
    const TimerList list = bench::venueRundown(timers);
    return std::make_shared<const RoomState>(
        RoomState::initial(1765900000000)
            .copyWith({.timers = list, .currentId = list[0].id(), .transport = TransportState(false, std::nullopt, 1800000)}));
}

struct Sizes {
    size_t plain, deflated;
};
Sizes sizes(const std::string& text) { return {text.size(), wsdeflate::compress(text).size()}; }
}  // namespace

int main() {
    std::printf(
        "| Timers | First state | compressed | A start, whole state | compressed | patch | patch compressed | A message, patch | "
        "compressed | +1 min, patch | compressed |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int n : {5, 100, 500}) {
        RoomStatePtr state = show(n);
        StatePatches patches;
        patches.note(state);
        patches.takePatch(state->utcNow());
        const Sizes first = sizes(EncodedState(*state).envelope(state->utcNow()));
        auto change = [&](RoomStatePtr next) {
            patches.note(next);
            const Sizes whole = sizes(EncodedState(*next).envelope(next->utcNow()));
            const Sizes patch = sizes(patches.takePatch(next->utcNow()));
            state = next;
            return std::pair{whole, patch};
        };
        const auto started = change(std::make_shared<const RoomState>(
            state->copyWith({.transport = TransportState(true, 1765900001000, 1800000), .utcNow = 1765900001000})));
        const auto message = change(std::make_shared<const RoomState>(
            state->copyWith({.message = std::make_shared<const SpeakerMessage>(QStringLiteral("Plus que 5 minutes"),
                                                                               MessageColor::orange, true, false),
                             .utcNow = 1765900002000})));
        const auto added = change(std::make_shared<const RoomState>(
            state->copyWith({.transport = TransportState(true, 1765900003000, 1858000), .utcNow = 1765900003000})));
        std::printf("| %d | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu |\n", n, first.plain, first.deflated,
                    started.first.plain, started.first.deflated, started.second.plain, started.second.deflated,
                    message.second.plain, message.second.deflated, added.second.plain, added.second.deflated);
    }
    return 0;
}
