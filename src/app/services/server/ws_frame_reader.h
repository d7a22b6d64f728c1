#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cuevane {

// What a viewer's WebSocket bytes amount to, one entry per whole message or control frame.
struct WsEvent {
    enum class Kind { message, ping, pong, close };
    Kind kind;
    std::string payload;     // a message's text (or bytes), a ping's or pong's data
    uint16_t closeCode = 0;  // a close frame's code, 0 when it carried none
};

// Reads the frames a client sends (RFC 6455, no extensions): masked, a message possibly in fragments,
// control frames between them. Holds at most one frame's bytes; a message over `messageLimit` or a frame
// that breaks the protocol ends the reading with the close code to send (1009 or 1002).
class WsFrameReader {
public:
    explicit WsFrameReader(size_t messageLimit) : messageLimit_(messageLimit) {}

    // Adds received bytes; appends what they complete to `events`. False once the stream is bad.
    bool feed(const char* data, size_t size, std::vector<WsEvent>& events);
    uint16_t failure() const { return failure_; }

private:
    bool fail(uint16_t code);
    // Takes one whole frame from the front of `buffer_`; false when more bytes are needed or on failure.
    bool takeFrame(std::vector<WsEvent>& events);

    size_t messageLimit_;
    std::string buffer_;
    std::string message_;  // the fragments of the message under way
    bool inMessage_ = false;
    uint16_t failure_ = 0;
};

}  // namespace cuevane
