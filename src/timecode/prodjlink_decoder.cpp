/*
 * Turns a datagram into one 25 fps reading and its log line. Packets with the full ten-byte header
 * give a playhead in milliseconds; others that share only its first four bytes carry the time
 * directly in four bytes.
 */
#include "timecode/prodjlink_decoder.h"

namespace cuevane {

namespace {
constexpr char kHeader[10] = {'Q', 's', 'p', 't', '1', 'W', 'm', 'J', 'O', 'L'};
constexpr uint8_t kAbsolutePosition = 0x0b;
constexpr qsizetype kPlayheadOffset = 0x28;

DecodeOutput reading(const QString& tc, const QString& sender, int64_t nowUs) {
    DecodeOutput out;
    out.readings.append(TimeCodeSignal(TimeCodeType::proDjLink, tc, FrameRate::fps25, false,
                                       timeCodeSource(QLatin1StringView("UDP 50001 ("), sender), nowUs));
    out.logLines.append("Pro DJ Link TC: " + tc);
    return out;
}
}  // namespace

QString playheadText(uint32_t ms) {
    const uint32_t seconds = ms / 1000;
    // For 3661480 ms this gives 1 h, 1 min, 1 s and 480 * 25 / 1000 = 12 frames. Frames round down
    // and stay within 0 to 24; hours are not wrapped at 24.
    return timeCodeText(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                        static_cast<int>(ms % 1000 * 25 / 1000));
}

DecodeOutput decodeProDjLink(QByteArrayView datagram, const QString& sender, int64_t nowUs) {
    if (datagram.size() < 4 || datagram.first(4) != QByteArrayView(kHeader, 4)) return {};
    // Has to come before the short layout, whose four-byte test these packets pass too.
    if (datagram.size() >= 11 && datagram.first(10) == QByteArrayView(kHeader, 10)) {
        // Bytes 16 to 19 of real packets lie inside the device name: read the playhead or nothing.
        if (byteAt(datagram, 10) != kAbsolutePosition || datagram.size() < kPlayheadOffset + 4) return {};
        // Big-endian; the length test above covers all four bytes.
        const uint32_t ms = uint32_t(byteAt(datagram, kPlayheadOffset)) << 24 |
                            uint32_t(byteAt(datagram, kPlayheadOffset + 1)) << 16 |
                            uint32_t(byteAt(datagram, kPlayheadOffset + 2)) << 8 | byteAt(datagram, kPlayheadOffset + 3);
        return reading(playheadText(ms), sender, nowUs);
    }
    // Hours, minutes, seconds and frames sit at bytes 16 to 19.
    if (datagram.size() < 20) return {};
    return reading(timeCodeText(byteAt(datagram, 16), byteAt(datagram, 17), byteAt(datagram, 18), byteAt(datagram, 19)), sender,
                   nowUs);
}

}  // namespace cuevane
