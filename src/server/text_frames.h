#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace cuevane {

// The header of an unmasked final text frame of n bytes; RSV1 set for a compressed one (permessage-deflate).
void appendTextHeader(std::string& out, uint64_t n, bool compressed = false);

// The frames of the texts of one change, each made once and shared by every viewer that takes it: a change
// has up to two texts (the whole state, the compact protocol's patch), each plain or compressed, and the
// viewers that take them come in any order. Holds the last kSlots frames; a frame a viewer still writes
// lives on in that viewer's write.
class FrameCache {
public:
    static constexpr size_t kSlots = 4;
    const std::shared_ptr<const std::string>& frame(const std::shared_ptr<const std::string>& text, bool deflated);
    // How many frames were made (for the tests and the benchmark).
    uint64_t made() const { return made_; }

private:
    struct Slot {
        std::shared_ptr<const std::string> text;  // held, so that its address cannot be another text's
        bool deflated = false;
        std::shared_ptr<const std::string> frame;
    };
    std::array<Slot, kSlots> slots_;
    size_t next_ = 0;  // the oldest slot, the next to be replaced
    uint64_t made_ = 0;
};

}  // namespace cuevane
