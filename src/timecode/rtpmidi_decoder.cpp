#include "timecode/rtpmidi_decoder.h"

#include "timecode/mtc_assembler.h"

namespace cuevane {

namespace {

// RFC 6295 command section; false when it does not read to its stated end.
bool parseCommandSection(QByteArrayView d, MtcMessages& out) {
    const qsizetype size = d.size();
    qsizetype off = 12 + 4 * (byteAt(d, 0) & 0x0F);  // contributing sources
    if (byteAt(d, 0) & 0x10) {  // header extension
        if (off + 4 > size) return false;
        off += 4 + 4 * ((qsizetype(byteAt(d, off + 2)) << 8) | byteAt(d, off + 3));
    }
    if (off >= size) return false;
    const uint8_t header = byteAt(d, off++);
    qsizetype length = header & 0x0F;
    if (header & 0x80) {
        if (off >= size) return false;
        length = (length << 8) | byteAt(d, off++);
    }
    const bool firstHasDelta = header & 0x20;
    const qsizetype end = off + length;
    if (length == 0 || end > size) return false;

    uint8_t running = 0;
    bool first = true;
    while (off < end) {
        if (!first || firstHasDelta) {
            int n = 0;
            while (true) {
                if (off >= end || ++n > 4) return false;
                if (!(byteAt(d, off++) & 0x80)) break;
            }
        }
        first = false;
        if (off >= end) return false;
        uint8_t status = byteAt(d, off);
        if (status & 0x80) {
            ++off;
        } else {
            if (!running) return false;
            status = running;
        }
        auto dataBytes = [&](int n) {
            if (off + n > end) return false;
            for (int i = 0; i < n; ++i)
                if (byteAt(d, off + i) & 0x80) return false;
            return true;
        };
        if (status >= 0xF8) continue;  // real time: one byte, running status untouched
        if (status < 0xF0) {
            const int n = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (!dataBytes(n)) return false;
            off += n;
            running = status;
            continue;
        }
        running = 0;  // system common and exclusive messages end running status
        switch (status) {
            case 0xF1:
                if (!dataBytes(1)) return false;
                out.append({MtcMessage::quarterFrame, byteAt(d, off)});
                off += 1;
                // Some senders (the rtpmidi npm package among them) leave out the status byte of the
                // quarter frames that follow: read them as running status rather than drop them.
                running = 0xF1;
                break;
            case 0xF2:
                if (!dataBytes(2)) return false;
                off += 2;
                break;
            case 0xF3:
                if (!dataBytes(1)) return false;
                off += 1;
                break;
            case 0xF0:
            case 0xF7: {
                // A SysEx or a segment of one, up to its F7 (or F0, the start of the next segment).
                const qsizetype start = off;
                while (off < end && !(byteAt(d, off) & 0x80)) ++off;
                if (off >= end) return false;
                const uint8_t last = byteAt(d, off++);
                if (last != 0xF7 && last != 0xF0) return false;
                if (status == 0xF0 && last == 0xF7 && off - start == 9 && byteAt(d, start) == 0x7F &&
                    byteAt(d, start + 2) == 0x01 && byteAt(d, start + 3) == 0x01) {
                    const uint8_t hh = byteAt(d, start + 4);
                    out.append({MtcMessage::fullFrame, 0, uint8_t(hh & 0x1F), byteAt(d, start + 5), byteAt(d, start + 6),
                                byteAt(d, start + 7), uint8_t((hh >> 5) & 0x03)});
                }
                break;
            }
            default: break;  // F4, F5, F6: no data bytes
        }
    }
    return true;
}

}  // namespace

MtcMessages parseRtpMidi(QByteArrayView d) {
    MtcMessages out;
    // A single quarter frame read by RFC 6295 is 15 bytes (12 of RTP header, 1 of section header, 2 of
    // message): real senders send exactly that, so the 16-byte minimum holds only for the plain search.
    if (d.size() < 13 || (byteAt(d, 0) & 0xC0) != 0x80 || (byteAt(d, 1) & 0x7F) != 0x61) return out;
    if (parseCommandSection(d, out)) return out;
    out.clear();
    if (d.size() < 16) return out;
    for (qsizetype i = 12; i + 1 < d.size(); ++i)
        if (byteAt(d, i) == 0xF1) {
            out.append({MtcMessage::quarterFrame, byteAt(d, i + 1)});
            break;
        }
    return out;
}

DecodeOutput decodeRtpMidi(QByteArrayView datagram, const QString& sender, const QString& address, int64_t nowUs,
                           MtcAssembler& assembler) {
    DecodeOutput out;
    const MtcMessages messages = parseRtpMidi(datagram);
    for (const MtcMessage& m : messages) assembler.apply(m, sender, address, nowUs, out);
    return out;
}

}  // namespace cuevane
