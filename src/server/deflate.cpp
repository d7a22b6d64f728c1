/*
 * Turns message text into raw deflate and back with zlib, each call standing alone. Outgoing text
 * goes through one compressor per thread, reset before each text, whose output ends with a sync
 * flush; the last piece of a message then loses the final four bytes of that flush. inflate() puts
 * the same four bytes back before reading a payload, and sets up a new stream each time.
 */
#include "server/deflate.h"

#include <zlib.h>

namespace cuevane::wsdeflate {

namespace {
constexpr unsigned char kFlushTail[4] = {0x00, 0x00, 0xff, 0xff};

// One compressor per thread, reset for each text: setting one up (its window, its tables) cost more than
// compressing a viewer's first-state head, and a first state is compressed for every viewer that connects.
class Compressor {
public:
    Compressor() {
        // Raw deflate (no zlib header), the full window: what a viewer that did not limit it expects.
        ready_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Compressor() {
        if (ready_) deflateEnd(&z_);
    }
    // A copy would point at the same zlib state, and both destructors would free it.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    std::string flushed(std::string_view text) {
        // Empty means failure: even an empty text gives five bytes here, the flush's own empty
        // block.
        if (!ready_ || deflateReset(&z_) != Z_OK) return {};
        std::string out;
        out.resize(deflateBound(&z_, uLong(text.size())) + 16);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = uInt(text.size());
        z_.next_out = reinterpret_cast<Bytef*>(out.data());
        z_.avail_out = uInt(out.size());
        const int result = ::deflate(&z_, Z_SYNC_FLUSH);
        const size_t produced = out.size() - z_.avail_out;
        if (result != Z_OK && result != Z_BUF_ERROR) return {};
        out.resize(produced);
        return out;
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

std::string deflateFlushed(std::string_view text) {
    thread_local Compressor compressor;
    return compressor.flushed(text);
}
}  // namespace

std::string compressPiece(std::string_view text, bool last) {
    std::string out = deflateFlushed(text);
    // The size test keeps a failed, empty result from wrapping size() - 4. An empty text goes from
    // five bytes to one.
    if (last && out.size() >= 4 &&
        std::string_view(out).substr(out.size() - 4) == std::string_view(reinterpret_cast<const char*>(kFlushTail), 4))
        out.resize(out.size() - 4);
    return out;
}

std::string compress(std::string_view text) { return compressPiece(text, true); }

std::optional<std::string> inflate(std::string_view payload, size_t limit, bool& tooBig) {
    tooBig = false;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    std::string input(payload);
    input.append(reinterpret_cast<const char*>(kFlushTail), 4);
    z.next_in = reinterpret_cast<Bytef*>(input.data());
    z.avail_in = uInt(input.size());
    std::string out;
    char chunk[16384];
    int result = Z_OK;
    while (true) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        result = ::inflate(&z, Z_SYNC_FLUSH);
        const size_t produced = sizeof chunk - z.avail_out;
        // Tested before the append, so `out` never grows past `limit`; exactly `limit` bytes still
        // pass. With a limit of 20000, a first full chunk of 16384 is kept and a second (32768)
        // stops it.
        if (out.size() + produced > limit) {
            tooBig = true;
            inflateEnd(&z);
            return std::nullopt;
        }
        out.append(chunk, produced);
        // Input used up with room left in the chunk means nothing is pending. A full chunk may
        // hide more output, so the loop goes round again, and Z_BUF_ERROR then says there was
        // none.
        if (result == Z_STREAM_END || (result == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
        if (result == Z_BUF_ERROR && z.avail_in == 0) break;
        if (result != Z_OK) {
            inflateEnd(&z);
            return std::nullopt;
        }
    }
    inflateEnd(&z);
    return out;
}

}  // namespace cuevane::wsdeflate
