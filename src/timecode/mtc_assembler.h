#pragma once

#include "timecode/decode_output.h"
#include "timecode/rtpmidi_decoder.h"

#include <vector>

namespace cuevane {

// MIDI time code per sender (one RTP-MIDI session: address and port), as MTC receivers keep it: the eight
// quarter-frame pieces (0 to 7 playing forward, 7 to 0 when the sender rewinds) make one time, which is
// two frames on (or back) when its last piece arrives; a Full Frame message sets the time at once. A piece
// out of order or missing restarts the assembly, so no reading mixes two frames. Nothing is read before
// the first whole time: a stream's first pieces give log lines but no reading.
class MtcAssembler {
public:
    // Adds the reading (once the time is known) and the log line of one message to `out`. `sender` keys the
    // assembly and names the reading's sender; `address` is what the reading's source shows.
    void apply(const MtcMessage& message, const QString& sender, const QString& address, int64_t nowUs, DecodeOutput& out);
    void clear() { senders_.clear(); }

    // Timecode arithmetic at an MTC rate code (0 = 24, 1 = 25, 2 = 29.97 drop frame, 3 = 30), wrapping at 24 h.
    struct Time {
        int hours = 0, minutes = 0, seconds = 0, frames = 0;
    };
    static Time addFrames(const Time& time, int frames, int rateCode);

private:
    struct Sender {
        QString address;
        uint8_t pieces[8] = {};
        int next = -1;  // the piece expected now; -1 waits for piece 0 (or 7)
        int direction = 1;  // +1 forward (0 → 7), -1 rewinding (7 → 0)
        bool known = false;
        Time time;
        int rateCode = 1;
        int64_t lastUs = 0;
    };
    Sender& senderFor(const QString& address, int64_t nowUs);
    std::vector<Sender> senders_;  // a few at most; the oldest gives way past the bound
};

}  // namespace cuevane
