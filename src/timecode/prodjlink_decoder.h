#pragma once

#include "timecode/decode_output.h"

namespace cuevane {

// Datagrams of UDP 50001. Packets with the full ten-byte DJ Link header ("Qspt1WmJOL") are real player
// traffic: only the absolute position packet (type 0x0b, sent by players about every 30 ms) carries a
// playhead, in milliseconds; every other type is dropped. Shorter "Qspt" datagrams keep the simple rule:
// hours, minutes, seconds and frames in bytes 16 to 19.
DecodeOutput decodeProDjLink(QByteArrayView datagram, const QString& sender, int64_t nowUs);

// A playhead position in milliseconds as hh:mm:ss:ff at 25 frames a second.
QString playheadText(uint32_t ms);

}  // namespace cuevane
