/*
 * Builds the server's text frames and keeps the latest in a ring of slots, found again by the
 * text's address and form rather than by comparing contents.
 */
#include "server/text_frames.h"

#include "server/deflate.h"

namespace cuevane {

void appendTextHeader(std::string& out, uint64_t n, bool compressed) {
    out += static_cast<char>(compressed ? 0xC1 : 0x81);
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n < 65536) {
        out += static_cast<char>(126);
        // The high byte goes first: n = 300 is written as 126, 1, 44.
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
    }
}

const std::shared_ptr<const std::string>& FrameCache::frame(const std::shared_ptr<const std::string>& text, bool deflated) {
    for (const Slot& s : slots_)
        if (s.text == text && s.deflated == deflated) return s.frame;
    const std::string compressed = deflated ? wsdeflate::compress(*text) : std::string();
    const std::string& payload = deflated ? compressed : *text;
    std::string frame;
    // Ten bytes is the longest header: two, plus eight of length.
    frame.reserve(payload.size() + 10);
    appendTextHeader(frame, payload.size(), deflated);
    frame += payload;
    Slot& slot = slots_[next_];
    next_ = (next_ + 1) % kSlots;
    slot = Slot{text, deflated, std::make_shared<const std::string>(std::move(frame))};
    ++made_;
    // The reference points into the slot and changes when the ring comes round to it; a caller
    // that keeps the frame must copy the pointer.
    return slot.frame;
}

}  // namespace cuevane
