#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cuevane {

// permessage-deflate (RFC 7692) as the server speaks it: no context kept from one message to the next, in
// either direction, so that a message is compressed once and the same bytes go to every viewer that
// agreed to it, and a client's message is inflated on its own with nothing held between messages.
namespace wsdeflate {

// A whole message's payload: raw deflate, flushed, without the final 00 00 FF FF (7.2.1).
std::string compress(std::string_view text);
// One piece of a message compressed in pieces (a viewer's own head, then the text shared by all): each
// piece stands on its own (no reference to the one before); every piece but the last keeps its flush
// marker, so that the pieces one after the other are the message's payload.
std::string compressPiece(std::string_view text, bool last);
// A client's payload back to its text; none when it does not inflate, or past `limit` bytes (then
// `tooBig` says so: a deflate bomb stops there, whatever it would have grown to).
std::optional<std::string> inflate(std::string_view payload, size_t limit, bool& tooBig);

}  // namespace wsdeflate
}  // namespace cuevane
