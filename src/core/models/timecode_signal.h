#pragma once

#include "core/support/json_fwd.h"

#include <QString>
#include <cstdint>

namespace cuevane {

enum class TimeCodeType { artnet, proDjLink, rtpMidi };
enum class FrameRate { fps24, fps25, fps2997, fps30 };

QString timeCodeTypeText(TimeCodeType type);  // "TimeCodeType.artnet"
QString frameRateText(FrameRate rate);  // "FrameRate.fps2997"
QString frameRateJsonText(FrameRate rate);  // "29.97"
// "24", "25", "29.97", "30"; any other text is 25.
FrameRate _stringToFrameRate(const QString& text);

// One decoded timecode reading. Immutable.
class TimeCodeSignal {
public:
    TimeCodeSignal(TimeCodeType type, QString tc, FrameRate frameRate, bool drop, QString source, int64_t timestampUs,
                   QString sender = {})
        : type_(type),
          tc_(std::move(tc)),
          frameRate_(frameRate),
          drop_(drop),
          source_(std::move(source)),
          timestampUs_(timestampUs),
          sender_(std::move(sender)) {}

    TimeCodeType type() const { return type_; }
    const QString& tc() const { return tc_; }
    FrameRate frameRate() const { return frameRate_; }
    bool drop() const { return drop_; }
    const QString& source() const { return source_; }
    // Local time of decoding as microseconds since the Unix epoch.
    int64_t timestampUs() const { return timestampUs_; }
    // Which sender, where one address may hold several (RTP-MIDI sessions: "address:port"); "" otherwise.
    // Not part of the JSON form.
    const QString& sender() const { return sender_; }

    Json toJson() const;

private:
    TimeCodeType type_;
    QString tc_;
    FrameRate frameRate_;
    bool drop_;
    QString source_;
    int64_t timestampUs_;
    QString sender_;
};

// "01:02:03:04": each number in decimal, at least two digits, no range test.
QString timeCodeText(int hours, int minutes, int seconds, int frames);
// "UDP 6454 (" + sender + ")", with the prefix given whole.
QString timeCodeSource(QLatin1StringView portPrefix, const QString& sender);

}  // namespace cuevane
