#include "core/support/local_time.h"

#include <QDateTime>

namespace cuevane {

QString localTimeMicros(int64_t us, QChar separator) {
    // Floor division, so an instant before the epoch keeps positive microseconds.
    const int64_t ms = us >= 0 ? us / 1000 : -((-us + 999) / 1000);
    const int64_t micros = us - ms * 1000;
    const QString form = QStringLiteral("yyyy-MM-dd") + separator + QStringLiteral("HH:mm:ss.zzz");
    QString text = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(form);
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

}  // namespace cuevane
