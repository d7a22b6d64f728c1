#include "services/server/ws_frame_reader.h"

#include <algorithm>

namespace cuevane {

namespace {
constexpr uint16_t kProtocolError = 1002;
constexpr uint16_t kTooBig = 1009;
}  // namespace

bool WsFrameReader::fail(uint16_t code) {
    failure_ = code;
    buffer_.clear();
    buffer_.shrink_to_fit();
    message_.clear();
    message_.shrink_to_fit();
    return false;
}

bool WsFrameReader::feed(const char* data, size_t size, std::vector<WsEvent>& events) {
    if (failure_) return false;
    buffer_.append(data, size);
    while (takeFrame(events)) {
    }
    return failure_ == 0;
}

bool WsFrameReader::takeFrame(std::vector<WsEvent>& events) {
    if (buffer_.size() < 2) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    const bool fin = bytes[0] & 0x80;
    const int opcode = bytes[0] & 0x0f;
    if (bytes[0] & 0x70) return fail(kProtocolError);  // no extension was agreed
    if (!(bytes[1] & 0x80)) return fail(kProtocolError);  // a client masks every frame
    const bool control = opcode & 0x08;
    if (control ? opcode > 0x0a : (opcode > 0x02)) return fail(kProtocolError);

    uint64_t length = bytes[1] & 0x7f;
    size_t header = 2;
    if (length == 126) {
        if (buffer_.size() < 4) return false;
        length = (uint64_t(bytes[2]) << 8) | bytes[3];
        header = 4;
    } else if (length == 127) {
        if (buffer_.size() < 10) return false;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | bytes[i];
        header = 10;
    }
    if (control && (!fin || length > 125)) return fail(kProtocolError);
    // Checked before the bytes arrive: nothing beyond the limit is ever held.
    if (!control && length > messageLimit_ - std::min(message_.size(), messageLimit_)) return fail(kTooBig);
    if (buffer_.size() - header < 4 + length) return false;

    const unsigned char* mask = bytes + header;
    std::string payload(buffer_, header + 4, static_cast<size_t>(length));
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    buffer_.erase(0, header + 4 + static_cast<size_t>(length));

    switch (opcode) {
    case 0x0:  // continuation
        if (!inMessage_) return fail(kProtocolError);
        message_ += payload;
        break;
    case 0x1:
    case 0x2:
        if (inMessage_) return fail(kProtocolError);
        inMessage_ = true;
        message_ = std::move(payload);
        break;
    case 0x8: {
        if (payload.size() == 1) return fail(kProtocolError);
        const uint16_t code =
            payload.size() >= 2 ? uint16_t((static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]))
                                : 0;
        events.push_back({WsEvent::Kind::close, {}, code});
        return true;
    }
    case 0x9:
        events.push_back({WsEvent::Kind::ping, std::move(payload)});
        return true;
    case 0xa:
        events.push_back({WsEvent::Kind::pong, std::move(payload)});
        return true;
    default:
        return fail(kProtocolError);
    }
    if (fin) {
        inMessage_ = false;
        events.push_back({WsEvent::Kind::message, std::move(message_)});
        message_.clear();
    }
    return true;
}

}  // namespace cuevane
