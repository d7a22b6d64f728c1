/*
 * Measures a sheet and turns the numbers behind its cells into the text an operator reads.
 */
#include "spreadsheet/sheet_table.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace cuevane {

int SheetTable::columnCount() const {
    qsizetype most = 0;
    for (const auto& row : rows) most = std::max(most, row.cells.size());
    return int(most);
}

QString formatSheetDays(double days, SheetCell::Kind kind) {
    // Beyond this range, or for infinity and NaN, a plain number is shown, which keeps the integer
    // conversions below within bounds.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return formatSheetNumber(days);
    const double whole = std::floor(days);
    auto seconds = static_cast<int64_t>(std::llround((days - whole) * 86400.0));
    auto clock = [](int64_t s) {
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    };
    // Whole days count as hours: 1.5 gives 36:00:00.
    if (kind == SheetCell::Kind::time) return clock(static_cast<int64_t>(std::llround(days * 86400.0)));
    QString text = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole)).toString(Qt::ISODate);
    if (seconds > 0) text += u' ' + clock(seconds);
    return text;
}

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
QString formatSheetNumber(double value) { return QString::number(value, 'g', 15); }

}  // namespace cuevane
