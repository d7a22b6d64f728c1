/*
 * Rebuilds a running time for each sender from MTC messages. apply finds or creates the sender's
 * state, updates it from a Full Frame or a quarter-frame piece, then emits a reading if a time is
 * known. Times are moved by converting them to a running frame count and back, so carries,
 * drop-frame gaps and midnight are handled in one place.
 */
#include "timecode/mtc_assembler.h"

#include <algorithm>

namespace cuevane {

namespace {
constexpr size_t kMaxSenders = 16;
constexpr FrameRate kRates[] = {FrameRate::fps24, FrameRate::fps25, FrameRate::fps2997, FrameRate::fps30};
// Drop frame counts in 30s like rate 3; what differs is the numbers it skips.
constexpr int kNominalFps[] = {24, 25, 30, 30};
constexpr int64_t kDay = int64_t{24} * 3600;

// Drop-frame numbering skips frames 0 and 1 of every minute except each tenth.
int64_t frameNumber(const MtcAssembler::Time& t, int rateCode) {
    const int fps = kNominalFps[rateCode];
    int64_t n = (int64_t(t.hours) * 3600 + int64_t(t.minutes) * 60 + t.seconds) * fps + t.frames;
    if (rateCode == 2) {
        const int64_t totalMinutes = int64_t(t.hours) * 60 + t.minutes;
        // At 00:10:00:00 the plain count is 18000; nine of the ten minutes skipped two numbers,
        // leaving 17982.
        n -= 2 * (totalMinutes - totalMinutes / 10);
    }
    return n;
}

MtcAssembler::Time fromFrameNumber(int64_t n, int rateCode) {
    const int fps = kNominalFps[rateCode];
    if (rateCode == 2) {
        const int64_t perDay = kDay * 30 - int64_t{2} * (24 * 60 - 24 * 6);
        // The second modulo brings a negative count, from stepping back past midnight, into the
        // day.
        n = ((n % perDay) + perDay) % perDay;
        const int64_t tens = n / 17982, rest = n % 17982;
        // Puts the skipped numbers back: 18 per block of 17982 frames, then 2 for each minute
        // begun after the block's first. Frame 1799 stays 1799 (00:00:59:29), while 1800 becomes
        // 1802 (00:01:00:02).
        n += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / 1798) : 0);
    } else {
        const int64_t perDay = kDay * fps;
        // At 25 fps, 23:59:59:24 plus two frames is 2160001, which wraps to 1, or 00:00:00:01.
        n = ((n % perDay) + perDay) % perDay;
    }
    MtcAssembler::Time t;
    t.frames = int(n % fps);
    const int64_t s = n / fps;
    t.seconds = int(s % 60);
    t.minutes = int(s / 60 % 60);
    t.hours = int(s / 3600 % 24);
    return t;
}
}  // namespace

MtcAssembler::Time MtcAssembler::addFrames(const Time& time, int frames, int rateCode) {
    return fromFrameNumber(frameNumber(time, rateCode) + frames, rateCode);
}

// The reference holds only until the next call, which may erase from or grow the vector.
MtcAssembler::Sender& MtcAssembler::senderFor(const QString& address, int64_t nowUs) {
    for (Sender& s : senders_)
        if (s.address == address) {
            s.lastUs = nowUs;
            return s;
        }
    if (senders_.size() >= kMaxSenders)
        senders_.erase(std::min_element(senders_.begin(), senders_.end(),
                                        [](const Sender& a, const Sender& b) { return a.lastUs < b.lastUs; }));
    senders_.push_back(Sender{address});
    senders_.back().lastUs = nowUs;
    return senders_.back();
}

void MtcAssembler::apply(const MtcMessage& message, const QString& sender, const QString& address, int64_t nowUs,
                         DecodeOutput& out) {
    Sender& s = senderFor(sender, nowUs);
    QString line;
    if (message.kind == MtcMessage::fullFrame) {
        s.time = {message.hours, message.minutes, message.seconds, message.frames};
        s.rateCode = message.rateCode;
        s.known = true;
        // Drops a half-built assembly, whose pieces belong to a time before the jump.
        s.next = -1;
        line = "RTP-MIDI MTC: Full Frame " + timeCodeText(s.time.hours, s.time.minutes, s.time.seconds, s.time.frames);
    } else {
        const int piece = (message.data >> 4) & 0x0F;
        const uint8_t value = message.data & 0x0F;
        // Piece 0 starts a forward run, even in mid-assembly, unless a rewinding run is waiting
        // for it as its last piece. Piece 7 mirrors this below.
        if (piece == 0 && !(s.next == 0 && s.direction < 0)) {
            s.pieces[0] = value;
            s.next = 1;
            s.direction = 1;
        } else if (piece == 7 && !(s.next == 7 && s.direction > 0)) {
            // A sender that rewinds sends the pieces from 7 down to 0.
            s.pieces[7] = value;
            s.next = 6;
            s.direction = -1;
        } else if (piece == s.next) {
            s.pieces[piece] = value;
            s.next = piece + s.direction;
            const int done = s.direction > 0 ? 7 : 0;
            // After a forward run ends on 7, pieces 0 to 3 make four; after a rewind ends on 0, so
            // do 7 to 4.
            if (piece == (s.direction > 0 ? 3 : 4) && s.known) {
                // Four quarter frames since the last whole time: one frame on (or back).
                s.time = addFrames(s.time, s.direction, s.rateCode);
            } else if (piece == done) {
                // Set before addFrames, which depends on it; two bits keep it within the rate
                // tables. A piece 7 of value 3 gives rate 1 (25 fps) and adds 16 to the hours, so
                // with 7 in piece 6 the hour is 23.
                s.rateCode = (s.pieces[7] >> 1) & 0x03;
                const Time assembled{s.pieces[6] | (s.pieces[7] & 0x01) << 4, s.pieces[4] | (s.pieces[5] & 0x03) << 4,
                                     s.pieces[2] | (s.pieces[3] & 0x03) << 4, s.pieces[0] | (s.pieces[1] & 0x01) << 4};
                // The time was that of the first piece: eight quarter frames, two frames, ago.
                s.time = addFrames(assembled, 2 * s.direction, s.rateCode);
                s.known = true;
                s.next = -1;
            }
        } else {
            // A piece number above 7 also ends here, as next never holds one. The last known time
            // is kept.
            s.next = -1;  // out of order or a piece lost: wait for the next piece 0 (or 7)
        }
        static const QString start = QStringLiteral("RTP-MIDI MTC: Quarter Frame ");
        line.reserve(start.size() + 12);
        line.append(start).append(QString::number(piece)).append(QLatin1String(", Data ")).append(QString::number(value));
    }
    // Once a time is known, every message gives a reading, even when the time has not moved.
    if (s.known)
        out.readings.append(TimeCodeSignal(
            TimeCodeType::rtpMidi, timeCodeText(s.time.hours, s.time.minutes, s.time.seconds, s.time.frames), kRates[s.rateCode],
            s.rateCode == 2, timeCodeSource(QLatin1StringView("UDP 5004 ("), address), nowUs, sender));
    out.logLines.append(line);
}

}  // namespace cuevane
