/*
 * Cuts a client's byte stream into frames and rebuilds messages from them. feed() walks over the
 * bytes and takeFrame() consumes one whole frame at a time; zero bytes used means either that more
 * are needed or that the stream is bad, and failure_ tells which. Data frames gather in message_
 * until the final one, when the message is inflated if needed, checked and turned into an event.
 * Control frames leave message_ alone, so they may come between fragments. A failure is final:
 * later calls to feed() return false at once.
 */
#include "server/ws_frame_reader.h"

#include "server/deflate.h"

#include <algorithm>
#include <utility>

namespace cuevane {

namespace {
constexpr uint16_t kProtocolError = 1002;
constexpr uint16_t kInvalidData = 1007;
constexpr uint16_t kTooBig = 1009;
// An incomplete frame's buffer larger than this is given back once it has been used.
constexpr size_t kKeptCapacity = 4096;

void release(std::string& s) {
    // clear() would keep the capacity; swapping with an empty string gives the memory back.
    if (s.capacity() > kKeptCapacity) std::string().swap(s);
}
}  // namespace

bool WsFrameReader::validCloseCode(uint16_t code) {
    // The gaps matter: 1004 to 1006, 1015 to 2999 and everything from 5000 up are refused, in a
    // received close frame as well as in one to be echoed.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool WsFrameReader::validUtf8(const char* data, size_t size) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
        // Bytes 0x80 to 0xc1 and those above 0xf4 match no branch and are refused: they are
        // continuation bytes, starts of overlong forms, or beyond the last code point.
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            // A narrower second byte rules out the bad forms early: E0 80 80 would be an overlong
            // NUL, and ED A0 80 the surrogate U+D800.
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        // A sequence cut off at the end is refused: E2 82 leaves size - i = 2 with extra = 2. This
        // also keeps the reads below inside the data.
        if (size - i <= extra) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

size_t WsFrameReader::fail(uint16_t code) {
    failure_ = code;
    std::string().swap(buffer_);
    std::string().swap(message_);
    return 0;
}

std::optional<std::string> WsFrameReader::takePing() {
    // The flag is separate from the data because a ping may be empty: that gives an empty string,
    // still to be answered, and not nullopt.
    if (!pingDue_) return std::nullopt;
    pingDue_ = false;
    return std::exchange(ping_, {});
}

bool WsFrameReader::feed(const char* data, size_t size, std::vector<WsEvent>& events) {
    if (failure_) return false;
    // Frames are read where they lie: from the caller's bytes when nothing is pending, else from the
    // pending bytes with the new ones behind them. Only an incomplete last frame is copied.
    const bool pending = !buffer_.empty();
    if (pending) buffer_.append(data, size);
    // Taken after the append, which may have moved the buffer.
    const auto* bytes = reinterpret_cast<const unsigned char*>(pending ? buffer_.data() : data);
    const size_t total = pending ? buffer_.size() : size;
    size_t at = 0;
    while (at < total) {
        const size_t used = takeFrame(bytes + at, total - at, events);
        // Must come before the test for 0, since a failed frame returns 0 too.
        if (failure_) return false;
        if (used == 0) break;
        at += used;
    }
    if (pending) {
        // Erased once for all the frames read, so many small frames do not each shift the rest.
        buffer_.erase(0, at);
    } else {
        buffer_.assign(data + at, size - at);
    }
    if (buffer_.empty()) release(buffer_);
    else if (buffer_.capacity() > kKeptCapacity && buffer_.capacity() > 2 * buffer_.size())
        buffer_.shrink_to_fit();  // a large read left a small rest: keep the rest, not the read
    return true;
}

size_t WsFrameReader::takeFrame(const unsigned char* bytes, size_t size, std::vector<WsEvent>& events) {
    // When bytes are missing, nothing of the frame has been stored yet: the next call parses its
    // header again from the start.
    if (size < 2) return 0;
    const bool fin = bytes[0] & 0x80;
    const int opcode = bytes[0] & 0x0f;
    const bool rsv1 = bytes[0] & 0x40;
    if (bytes[0] & 0x30) return fail(kProtocolError);  // no extension uses them
    // RSV1 marks a compressed message, on its first frame only, once permessage-deflate was agreed.
    if (rsv1 && (!deflate_ || (opcode != 0x1 && opcode != 0x2))) return fail(kProtocolError);
    if (!(bytes[1] & 0x80)) return fail(kProtocolError);  // a client masks every frame
    const bool control = opcode & 0x08;
    // Refuses the reserved opcodes, 0x3 to 0x7 for data and 0xb to 0xf for control.
    if (control ? opcode > 0x0a : (opcode > 0x02)) return fail(kProtocolError);

    uint64_t length = bytes[1] & 0x7f;
    size_t header = 2;
    if (length == 126) {
        if (size < 4) return 0;
        // The high byte comes first: 1, 44 is 300.
        length = (uint64_t(bytes[2]) << 8) | bytes[3];
        header = 4;
        if (length < 126) return fail(kProtocolError);  // lengths take their shortest form
    } else if (length == 127) {
        if (size < 10) return 0;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | bytes[i];
        header = 10;
        if (length < 65536) return fail(kProtocolError);
        if (length >> 63) return fail(kProtocolError);
    }
    // A control frame is never fragmented, and its length must fit the short form.
    if (control && (!fin || length > 125)) return fail(kProtocolError);
    // Checked before the bytes arrive: nothing beyond the limit is ever held.
    if (!control && length > messageLimit_ - std::min(message_.size(), messageLimit_)) return fail(kTooBig);
    // The 4 is the mask: a payload of 5 bytes with a short header needs 2 + 4 + 5 = 11 bytes.
    if (size - header < 4 + length) return 0;

    const unsigned char* mask = bytes + header;
    const unsigned char* masked = mask + 4;
    const size_t n = static_cast<size_t>(length);
    auto unmaskInto = [&](std::string& out) {
        const size_t start = out.size();
        out.resize(start + n);
        // The mask starts afresh with each frame, so i counts from the frame's first byte, not
        // from the start of `out`, which may already hold fragments.
        for (size_t i = 0; i < n; ++i) out[start + i] = static_cast<char>(masked[i] ^ mask[i % 4]);
    };
    const size_t used = header + 4 + n;

    switch (opcode) {
        case 0x0:  // continuation
            if (!inMessage_) return fail(kProtocolError);
            unmaskInto(message_);
            break;
        case 0x1:
        case 0x2:
            // A new message may not begin before the last one has had its final frame.
            if (inMessage_) return fail(kProtocolError);
            inMessage_ = true;
            messageIsText_ = opcode == 0x1;
            // Continuation frames do not carry RSV1, so the first frame's is kept for the end of
            // the message.
            messageCompressed_ = rsv1;
            message_.clear();
            unmaskInto(message_);
            break;
        case 0x8: {
            // A close body is empty or starts with a two-byte code; a single byte is neither.
            if (n == 1) return fail(kProtocolError);
            std::string payload;
            unmaskInto(payload);
            const uint16_t code =
                n >= 2 ? uint16_t((static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])) : 0;
            if (n >= 2 && !validCloseCode(code)) return fail(kProtocolError);
            if (n > 2 && !validUtf8(payload.data() + 2, n - 2)) return fail(kInvalidData);
            events.push_back({WsEvent::Kind::close, {}, code});
            return used;
        }
        case 0x9:
            ++controlFrames_;
            ping_.clear();
            unmaskInto(ping_);
            pingDue_ = true;
            return used;
        case 0xa: ++controlFrames_; return used;
        default: return fail(kProtocolError);
    }
    if (fin) {
        inMessage_ = false;
        if (messageCompressed_) {
            bool tooBig = false;
            auto inflated = wsdeflate::inflate(message_, messageLimit_, tooBig);
            if (!inflated) return fail(tooBig ? kTooBig : kProtocolError);
            message_ = std::move(*inflated);
        }
        // Checked on the whole message, since a fragment may end in the middle of a character.
        if (messageIsText_ && !validUtf8(message_.data(), message_.size())) return fail(kInvalidData);
        events.push_back({WsEvent::Kind::message, std::move(message_)});
        // A moved-from string has no certain size, and the limit check on the next frame reads
        // message_.size() before a new message clears it.
        message_ = std::string();
    }
    return used;
}

}  // namespace cuevane
