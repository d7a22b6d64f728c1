#pragma once

#include "timecode/decode_output.h"

namespace cuevane {

// ArtTimeCode (Art-Net OpTimeCode 0x9700, protocol revision 14) from UDP 6454.
DecodeOutput decodeArtNet(QByteArrayView datagram, const QString& sender, int64_t nowUs);

}  // namespace cuevane
