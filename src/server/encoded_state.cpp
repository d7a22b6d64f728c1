/*
 * Builds the JSON of a room state once and stamps each copy with its own time. The constructor
 * makes the text that follows the utc_now number, reusing the previous state's encoded timers when
 * it can; the other methods write the part up to that number and join the two. After construction
 * only the compressed tail is still filled in, on first request.
 */
#include "server/encoded_state.h"
#include "core/support/json.h"
#include "server/deflate.h"

namespace cuevane {

namespace {
constexpr std::string_view kHead = R"({"version":1,"utc_now":)";
constexpr std::string_view kEnvelopeHead = R"({"type":"state","data":)";
}  // namespace

EncodedState::EncodedState(const RoomState& state) : EncodedState(state, nullptr) {}

EncodedState::EncodedState(const RoomState& state, const EncodedState* previous, const std::string* sections)
    : utcNow_(state.utcNow()), timers_(state.timers()) {
    // Same address and size is enough: `previous` holds its list, so that memory cannot have gone
    // to another one. An equal list stored elsewhere is simply encoded again.
    if (previous && previous->timersText_ && previous->timers_.constData() == timers_.constData() &&
        previous->timers_.size() == timers_.size()) {
        timersText_ = previous->timersText_;
    } else {
        timersText_ = std::make_shared<const std::string>(dumpCompact(state.timersJson()));
    }
    // The object is {"version":1,"utc_now":0,"timers":[...],...}: the rundown goes in after the instant.
    std::string encoded;
    if (!sections) encoded = dumpCompact(state.toJsonWithoutTimers(0));
    constexpr std::string_view kTimersKey = R"(,"timers":)";
    // The 0 passed above takes one character: kHead is 23 long, so the cut at 24 lands on the
    // comma before the next key. A longer number would leave digits in the text.
    const std::string_view rest =
        sections ? std::string_view(*sections) : std::string_view(encoded).substr(kHead.size() + 1);  // ,"current_id":...}
    tail_.reserve(kTimersKey.size() + timersText_->size() + rest.size());
    tail_.append(kTimersKey).append(*timersText_).append(rest);
    envelopeTail_ = std::make_shared<const std::string>(tail_ + "}");
}

std::string EncodedState::envelopeHead(int64_t utcNow) const {
    std::string out;
    const std::string number = std::to_string(utcNow);
    out.reserve(kEnvelopeHead.size() + kHead.size() + number.size());
    out.append(kEnvelopeHead).append(kHead).append(number);
    return out;
}

std::string EncodedState::envelopeHeadNumbered(int64_t utcNow, uint64_t seq) const {
    return R"({"type":"state","seq":)" + std::to_string(seq) + R"(,"data":)" + std::string(kHead) + std::to_string(utcNow);
}

std::string EncodedState::stateObject(int64_t utcNow) const {
    std::string out;
    const std::string number = std::to_string(utcNow);
    out.reserve(kHead.size() + number.size() + tail_.size());
    out.append(kHead).append(number).append(tail_);
    return out;
}

std::string EncodedState::envelope(int64_t utcNow) const {
    std::string out = envelopeHead(utcNow);
    out.reserve(out.size() + envelopeTail_->size());
    out.append(*envelopeTail_);
    return out;
}

const std::shared_ptr<const std::string>& EncodedState::deflatedTail() const {
    // `true` because the tail ends the message; a head sent before it has to be compressed with
    // `false`.
    if (!deflatedTail_) deflatedTail_ = std::make_shared<const std::string>(wsdeflate::compressPiece(*envelopeTail_, true));
    return deflatedTail_;
}

}  // namespace cuevane
