/*
 * Converts between typed text, minutes after midnight and instants in milliseconds since the
 * epoch, using the local time zone. Parsing and formatting work on the minute count alone, while
 * the other functions need a date, which they take from an instant the caller passes in.
 * nextTimeOfDay relies on timeOfDayOn for both today and tomorrow, so the two treat clock changes
 * alike.
 */
#include "support/time_of_day.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace cuevane {

std::optional<TimeOfDay> parseTimeOfDay(const QString& text) {
    // Minutes, when given, are exactly two digits after a separator, so "14:5" and "14 30" do not
    // match.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2})\\s*(?:[:hH]\\s*(\\d{2})?)?\\s*$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // "14" alone is not a time: minutes need a separator ("14h" or "14:").
    if (m.captured(2).isEmpty() && !text.contains(QLatin1Char('h'), Qt::CaseInsensitive) && !text.contains(QLatin1Char(':')))
        return std::nullopt;
    const int hours = m.captured(1).toInt();
    const int minutes = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    // The pattern lets through two-digit values up to 99, so "24:00" and "12:75" are refused here.
    if (hours > 23 || minutes > 59) return std::nullopt;
    // "9:05" gives 9 * 60 + 5 = 545.
    return hours * 60 + minutes;
}

QString formatTimeOfDay(TimeOfDay minutes) {
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

int64_t timeOfDayOn(TimeOfDay minutes, int64_t referenceMs) {
    const QDate day = QDateTime::fromMSecsSinceEpoch(referenceMs, Qt::LocalTime).date();
    QDateTime at(day, QTime(minutes / 60, minutes % 60), Qt::LocalTime);
    if (!at.isValid()) {
        // A time the clocks skip (spring forward): Qt keeps the wall time invalid; move past the gap.
        at = QDateTime(day, QTime(minutes / 60, minutes % 60).addSecs(3600), Qt::LocalTime);
    }
    return at.toMSecsSinceEpoch();
}

int64_t nextTimeOfDay(TimeOfDay minutes, int64_t nowMs) {
    const int64_t today = timeOfDayOn(minutes, nowMs);
    if (today > nowMs) return today;
    // Steps by calendar day, not by 24 hours, because a day on which the clocks change is shorter
    // or longer.
    const QDate tomorrow = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).date().addDays(1);
    // Only the date of this instant is used; noon keeps it well inside tomorrow.
    return timeOfDayOn(minutes, QDateTime(tomorrow, QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch());
}

QString localClockText(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("HH:mm"));
}

}  // namespace cuevane
