#include "core/support/timecode_label.h"

#include <QRegularExpression>

namespace cuevane {

std::optional<TimecodeLabel> parseTimecodeLabel(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{1,2}):(\\d{1,2})[:;.](\\d{1,2})$"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const TimecodeLabel label{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
    if (label.hours > 23 || label.minutes > 59 || label.seconds > 59 || label.frames > 29) return std::nullopt;
    return label;
}

QString formatTimecodeLabel(const TimecodeLabel& label) {
    return QStringLiteral("%1:%2:%3:%4")
        .arg(label.hours, 2, 10, QLatin1Char('0'))
        .arg(label.minutes, 2, 10, QLatin1Char('0'))
        .arg(label.seconds, 2, 10, QLatin1Char('0'))
        .arg(label.frames, 2, 10, QLatin1Char('0'));
}

int64_t timecodeLabelMs(const TimecodeLabel& label, int framesPerSecond) {
    const int64_t seconds = (int64_t(label.hours) * 60 + label.minutes) * 60 + label.seconds;
    return seconds * 1000 + int64_t(label.frames) * 1000 / (framesPerSecond > 0 ? framesPerSecond : 25);
}

}  // namespace cuevane
