/*
 * Checks the ID, opcode and revision of an Art-Net packet, then turns its five time bytes into one
 * reading without a log line.
 */
#include "timecode/artnet_decoder.h"

namespace cuevane {

DecodeOutput decodeArtNet(QByteArrayView datagram, const QString& sender, int64_t nowUs) {
    static constexpr char kId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
    // 19 bytes reach the last field read, the rate type at byte 18.
    if (datagram.size() < 19 || datagram.first(8) != QByteArrayView(kId, 8)) return {};
    // The opcode travels low byte first (00 97 for 0x9700), the revision below high byte first.
    if (byteAt(datagram, 8) != 0x00 || byteAt(datagram, 9) != 0x97) return {};
    if (byteAt(datagram, 10) != 0 || byteAt(datagram, 11) != 14) return {};
    const int frames = byteAt(datagram, 14), seconds = byteAt(datagram, 15), minutes = byteAt(datagram, 16),
              hours = byteAt(datagram, 17), type = byteAt(datagram, 18);
    static const char* const rates[] = {"24", "25", "29.97", "30"};
    // The bound keeps the type byte, which can be up to 255, inside the table.
    const QString rateText = type < 4 ? QString::fromLatin1(rates[type]) : QStringLiteral("UNKNOWN");
    DecodeOutput out;
    out.readings.append(TimeCodeSignal(TimeCodeType::artnet, timeCodeText(hours, minutes, seconds, frames),
                                       _stringToFrameRate(rateText), type == 2,
                                       timeCodeSource(QLatin1StringView("UDP 6454 ("), sender), nowUs));
    return out;
}

}  // namespace cuevane
