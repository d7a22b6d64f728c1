#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cuevane {

// What a viewer's WebSocket bytes amount to: a whole message or a close frame. Pings are not events: the
// reader keeps the data of the latest one, since one pong answers every ping received before it.
struct WsEvent {
    enum class Kind { message, close };
    Kind kind;
    std::string payload;  // a message's text (or bytes)
    uint16_t closeCode = 0;  // a close frame's code, 0 when it carried none
};

// Reads the frames a client sends (RFC 6455; permessage-deflate once agreed): masked, a message possibly in fragments,
// control frames between them. Linear in the bytes fed: frames are read in place and only an incomplete
// one is kept for the next call. Holds at most one message's worth of bytes; a message over
// `messageLimit` (1009), text that is not UTF-8 (1007) or a frame that breaks the protocol (1002) ends the
// reading with the close code to send.
class WsFrameReader {
public:
    explicit WsFrameReader(size_t messageLimit) : messageLimit_(messageLimit) {}

    // permessage-deflate was agreed: a data message may come compressed (RSV1 on its first frame); it is
    // inflated on its own, and the limit applies to what it inflates to (1009 beyond, however small the
    // compressed bytes).
    void enableDeflate() { deflate_ = true; }

    // Adds received bytes; appends what they complete to `events`. False once the stream is bad.
    bool feed(const char* data, size_t size, std::vector<WsEvent>& events);
    uint16_t failure() const { return failure_; }

    // The data of the latest ping not yet answered, taken once.
    std::optional<std::string> takePing();
    bool pingDue() const { return pingDue_; }
    // Control frames (pings and pongs) read since the start.
    uint64_t controlFrames() const { return controlFrames_; }
    // Bytes of memory held between calls (an incomplete frame, a message in fragments).
    size_t heldBytes() const { return heapBytes(buffer_) + heapBytes(message_); }

    // A close code that an endpoint may send or receive (RFC 6455 section 7.4 and the IANA registry).
    static bool validCloseCode(uint16_t code);
    static bool validUtf8(const char* data, size_t size);

private:
    static size_t heapBytes(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() : 0; }
    size_t fail(uint16_t code);  // always 0: no bytes used
    // Reads one frame at the front of `bytes`; gives the bytes it used, 0 when more are needed or on failure.
    size_t takeFrame(const unsigned char* bytes, size_t size, std::vector<WsEvent>& events);

    size_t messageLimit_;
    std::string buffer_;  // an incomplete frame
    std::string message_;  // the fragments of the message under way
    std::string ping_;
    bool pingDue_ = false;
    bool inMessage_ = false;
    bool messageIsText_ = false;
    bool messageCompressed_ = false;
    bool deflate_ = false;
    uint16_t failure_ = 0;
    uint64_t controlFrames_ = 0;
};

}  // namespace cuevane
