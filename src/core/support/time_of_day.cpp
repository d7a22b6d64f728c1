#include "core/support/time_of_day.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdlib>

namespace cuevane {

std::optional<TimeOfDay> parseTimeOfDay(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2})\\s*(?:[:hH]\\s*(\\d{2})?)?\\s*$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // "14" alone is not a time: minutes need a separator ("14h" or "14:").
    if (m.captured(2).isEmpty() && !text.contains(QLatin1Char('h'), Qt::CaseInsensitive) && !text.contains(QLatin1Char(':')))
        return std::nullopt;
    const int hours = m.captured(1).toInt();
    const int minutes = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

QString formatTimeOfDay(TimeOfDay minutes) {
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {
int64_t timeOfDayOnDate(TimeOfDay minutes, QDate day) {
    QDateTime at(day, QTime(minutes / 60, minutes % 60), Qt::LocalTime);
    if (!at.isValid()) {
        // A time the clocks skip (spring forward): Qt keeps the wall time invalid; move past the gap.
        at = QDateTime(day, QTime(minutes / 60, minutes % 60).addSecs(3600), Qt::LocalTime);
    }
    return at.toMSecsSinceEpoch();
}
}  // namespace

int64_t timeOfDayOn(TimeOfDay minutes, int64_t referenceMs) {
    return timeOfDayOnDate(minutes, QDateTime::fromMSecsSinceEpoch(referenceMs, Qt::LocalTime).date());
}

int64_t nearestTimeOfDay(TimeOfDay minutes, int64_t referenceMs) {
    // Yesterday, today and tomorrow by the calendar, not ± 24 h: a day the clocks change lasts 23 or 25 h.
    const QDate day = QDateTime::fromMSecsSinceEpoch(referenceMs, Qt::LocalTime).date();
    int64_t best = timeOfDayOnDate(minutes, day.addDays(-1));
    for (int d = 0; d <= 1; ++d) {
        const int64_t at = timeOfDayOnDate(minutes, day.addDays(d));
        if (std::llabs(at - referenceMs) < std::llabs(best - referenceMs)) best = at;
    }
    return best;
}

QString localClockText(int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("HH:mm")); }

}  // namespace cuevane
