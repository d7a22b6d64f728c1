/*
 * Formats timecode readings for text and JSON output. The enum helpers give one text for each
 * known value, toJson combines them with the fields of a signal, and two free functions build the
 * time and source texts. Nothing here keeps state between calls.
 */
#include "core/models/timecode_signal.h"

#include "core/support/json.h"

namespace cuevane {

QString timeCodeTypeText(TimeCodeType type) {
    switch (type) {
        case TimeCodeType::artnet: return QStringLiteral("TimeCodeType.artnet");
        case TimeCodeType::proDjLink: return QStringLiteral("TimeCodeType.proDjLink");
        case TimeCodeType::rtpMidi: return QStringLiteral("TimeCodeType.rtpMidi");
    }
    // Reached only by a value outside the enumerators; the result is then a null QString.
    return {};
}

QString frameRateText(FrameRate rate) {
    switch (rate) {
        case FrameRate::fps24: return QStringLiteral("FrameRate.fps24");
        case FrameRate::fps25: return QStringLiteral("FrameRate.fps25");
        case FrameRate::fps2997: return QStringLiteral("FrameRate.fps2997");
        case FrameRate::fps30: return QStringLiteral("FrameRate.fps30");
    }
    return {};
}

QString frameRateJsonText(FrameRate rate) {
    switch (rate) {
        case FrameRate::fps24: return QStringLiteral("24");
        case FrameRate::fps25: return QStringLiteral("25");
        case FrameRate::fps2997: return QStringLiteral("29.97");
        case FrameRate::fps30: return QStringLiteral("30");
    }
    return {};
}

// The counterpart of frameRateJsonText: the four texts it writes come back as the same rate.
FrameRate _stringToFrameRate(const QString& text) {
    if (text == QLatin1String("24")) return FrameRate::fps24;
    if (text == QLatin1String("29.97")) return FrameRate::fps2997;
    if (text == QLatin1String("30")) return FrameRate::fps30;
    return FrameRate::fps25;
}

Json TimeCodeSignal::toJson() const {
    // Indexed by the enum's numeric value, so the order must match the declaration of
    // TimeCodeType; a new type needs its entry here too.
    static const char* const typeNames[] = {"ARTNET", "PRODJLINK", "RTPMIDI"};
    Json j = Json::object();
    j["type"] = typeNames[static_cast<int>(type_)];
    j["tc"] = tc_.toStdString();
    j["fps"] = frameRateJsonText(frameRate_).toStdString();
    j["drop"] = drop_;
    // The rounding below goes towards minus infinity: -1500 µs gives -((1500 + 999) / 1000) = -2
    // ms, where plain division would give -1.
    j["source"] = source_.toStdString();
    // Whole milliseconds, rounded down (also before the epoch).
    j["timestamp"] = timestampUs_ >= 0 ? timestampUs_ / 1000 : -((-timestampUs_ + 999) / 1000);
    return j;
}

QString timeCodeText(int hours, int minutes, int seconds, int frames) {
    // Built in place: this runs for every datagram.
    char text[64];
    // Four ints of at most ten digits plus three colons take 43 characters, so 64 is enough.
    char* out = text;
    const int values[] = {hours, minutes, seconds, frames};
    for (int i = 0; i < 4; ++i) {
        if (i) *out++ = ':';
        // Negative parts are written as 00, which also keeps the digit loop free of signs.
        const int v = values[i] < 0 ? 0 : values[i];
        if (v < 10) *out++ = '0';
        char digits[12];
        int n = 0;
        // Digits come out lowest first and are copied back in reverse. The n == 0 test forces one
        // pass for zero, so 0 gives "00", 7 gives "07" and 125 gives "125".
        for (int rest = v; n == 0 || rest > 0; rest /= 10) digits[n++] = char('0' + rest % 10);
        while (n > 0) *out++ = digits[--n];
    }
    return QString::fromLatin1(text, out - text);
}

QString timeCodeSource(QLatin1StringView portPrefix, const QString& sender) {
    QString s;
    s.reserve(portPrefix.size() + sender.size() + 1);
    s.append(portPrefix).append(sender).append(QLatin1Char(')'));
    return s;
}

}  // namespace cuevane
