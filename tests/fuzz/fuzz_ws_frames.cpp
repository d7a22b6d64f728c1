// A viewer's WebSocket bytes: whatever arrives, in whatever pieces, the reader never holds more than one
// frame over the limit allows, and once it refuses the stream it stays refused.
#include "server/ws_frame_reader.h"

#include <algorithm>
#include <cstdlib>

using namespace cuevane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kLimit = 1024;
    // The first byte chooses the piece size, so the same frames are also cut at odd places, and whether
    // permessage-deflate was agreed (compressed messages inflate within the limit or are refused).
    const size_t step = size > 0 ? 1 + data[0] % 16 : 1;
    WsFrameReader reader(kLimit);
    if (size > 0 && (data[0] & 0x80)) reader.enableDeflate();
    std::vector<WsEvent> events;
    bool good = true;
    for (size_t at = 1; at < size; at += step) {
        const bool now = reader.feed(reinterpret_cast<const char*>(data) + at, std::min(step, size - at), events);
        if (!good && now) std::abort();
        good = now;
    }
    for (const auto& e : events) {
        if (e.kind == WsEvent::Kind::message && e.payload.size() > kLimit) std::abort();
        if (e.kind != WsEvent::Kind::message && !e.payload.empty()) std::abort();
    }
    if (const auto ping = reader.takePing(); ping && ping->size() > 125) std::abort();
    if (!good && reader.failure() != 1002 && reader.failure() != 1007 && reader.failure() != 1009) std::abort();
    if (reader.heldBytes() > 4 * kLimit + 8192) std::abort();
    return 0;
}
