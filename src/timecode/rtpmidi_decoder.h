#pragma once

#include "timecode/decode_output.h"

#include <QVarLengthArray>

namespace cuevane {

class MtcAssembler;

// A MIDI time code message found in an RTP-MIDI datagram.
struct MtcMessage {
    enum Kind : uint8_t { quarterFrame, fullFrame } kind;
    uint8_t data = 0;  // quarter frame: the data byte
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0, rateCode = 0;  // full frame
};
using MtcMessages = QVarLengthArray<MtcMessage, 8>;

// The MTC messages of an RTP-MIDI datagram (RTP version 2, payload type 97). The MIDI
// command section is read by RFC 6295 (header, delta times, running status), so that every quarter frame
// of the datagram counts, in order, and a Full Frame SysEx (F0 7F dev 01 01 hh mm ss ff F7) is seen. When
// the section does not read, a datagram of at least 16 bytes is searched from offset 12 to its
// second-to-last byte for the first 0xF1, whose next byte is the one quarter frame. A section that reads
// and holds no MTC (a Note On, a MIDI clock) gives nothing: its recovery journal may hold old F1 pairs.
MtcMessages parseRtpMidi(QByteArrayView datagram);

// parseRtpMidi, then the MTC assembly of the session `sender` ("address:port"): one log line per message,
// one reading per message once the time is known. `address` is the sender's address, for the source.
DecodeOutput decodeRtpMidi(QByteArrayView datagram, const QString& sender, const QString& address, int64_t nowUs,
                           MtcAssembler& assembler);

}  // namespace cuevane
