/*
 * Turns a list of timers into CSV or XLSX bytes and writes either to disk. Both encoders take
 * their columns from exportedColumns, so the two formats hold the same fields in the same order.
 * CSV renders each value with cellText and escapes it with csvField; XLSX writes durations and
 * times of day as numbers and uses cellText for the rest. exportRundownFile picks the encoder from
 * the file name.
 */
#include "spreadsheet/rundown_export.h"

#include "show/storage/file_io.h"
#include "spreadsheet/rundown_columns.h"

#include <xlsxwriter.h>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <stdexcept>

namespace cuevane {

namespace {

// Six columns are there whatever the list holds; four more follow when at least one timer has a
// value for them. An empty list still gives a header of six columns.
QList<RundownColumn> exportedColumns(const TimerList& timers) {
    QList<RundownColumn> columns = {RundownColumn::title, RundownColumn::speaker,    RundownColumn::duration,
                                    RundownColumn::notes, RundownColumn::warnYellow, RundownColumn::warnRed};
    bool fixed = false, endAt = false, cue = false, cueEnd = false;
    for (const auto& t : timers) {
        fixed = fixed || t.fixedStart().has_value();
        endAt = endAt || t.endAt().has_value();
        cue = cue || t.timecodeCue().has_value();
        cueEnd = cueEnd || t.timecodeEnd().has_value();
    }
    if (fixed) columns << RundownColumn::fixedStart;
    if (endAt) columns << RundownColumn::endAt;
    if (cue) columns << RundownColumn::timecodeCue;
    if (cueEnd) columns << RundownColumn::timecodeEnd;
    return columns;
}

// "00:05:00", and "00:00:04.5" for a time that is not whole seconds: the value comes back exactly.
QString clockText(int64_t ms) {
    // Negative times are written as zero. Hours do not wrap at a day: 360000000 ms gives
    // 100:00:00.
    ms = std::max<int64_t>(0, ms);
    const int64_t s = ms / 1000;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(s / 3600, 2, 10, QLatin1Char('0'))
                       .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                       .arg(s % 60, 2, 10, QLatin1Char('0'));
    if (const int64_t thousandths = ms % 1000; thousandths != 0) {
        // Padding to three digits keeps the decimal place: 50 ms becomes 050, then .05 once the
        // trailing zero is dropped.
        QString fraction = QStringLiteral("%1").arg(thousandths, 3, 10, QLatin1Char('0'));
        while (fraction.endsWith(u'0')) fraction.chop(1);
        text += u'.' + fraction;
    }
    return text;
}

QString csvField(QString text, QChar separator) {
    // A spreadsheet runs a cell that starts like a formula ("=HYPERLINK(…)", "+33…", "@SUM"): the apostrophe
    // makes it text. The import takes it off again.
    if (!text.isEmpty() &&
        (text[0] == u'=' || text[0] == u'+' || text[0] == u'-' || text[0] == u'@' || text[0] == u'\t' || text[0] == u'\r'))
        text.prepend(u'\'');
    // Spaces at either end also call for quotes, so that a reader does not trim them.
    const bool quote =
        text.contains(separator) || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r') || text != text.trimmed();
    if (!quote) return text;
    QString escaped = text;
    // A quote inside a quoted field is doubled: say "ok" becomes "say ""ok""".
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// A value the timer does not have gives an empty string, so a CSV row keeps its number of fields.
// The switch has no default, which lets a compiler warn about a new column that is not handled.
QString cellText(const Cuevane& t, RundownColumn column) {
    switch (column) {
        case RundownColumn::title: return t.title();
        case RundownColumn::speaker: return t.speaker();
        case RundownColumn::duration: return clockText(t.durationMs());
        case RundownColumn::notes: return t.notes();
        case RundownColumn::warnYellow: return clockText(t.warnYellowMs());
        case RundownColumn::warnRed: return clockText(t.warnRedMs());
        case RundownColumn::fixedStart: return t.fixedStart() ? formatTimeOfDay(*t.fixedStart()) : QString();
        case RundownColumn::endAt: return t.endAt() ? formatTimeOfDay(*t.endAt()) : QString();
        case RundownColumn::timecodeCue: return t.timecodeCue() ? formatTimecodeLabel(*t.timecodeCue()) : QString();
        case RundownColumn::timecodeEnd: return t.timecodeEnd() ? formatTimecodeLabel(*t.timecodeEnd()) : QString();
        case RundownColumn::ignore: break;
    }
    return {};
}

void check(lxw_error error, const char* what) {
    if (error != LXW_NO_ERROR) throw std::runtime_error(std::string(what) + ": " + lxw_strerror(error));
}

}  // namespace

QByteArray encodeRundownCsv(const TimerList& timers, QChar separator) {
    const QList<RundownColumn> columns = exportedColumns(timers);
    QString text;
    auto line = [&](const QStringList& fields) {
        QStringList quoted;
        for (const auto& f : fields) quoted << csvField(f, separator);
        text += quoted.join(separator) + QStringLiteral("\r\n");
    };
    QStringList header;
    for (const auto c : columns) header << rundownColumnLabel(c);
    line(header);
    for (const auto& t : timers) {
        QStringList fields;
        for (const auto c : columns) fields << cellText(t, c);
        line(fields);
    }
    // Excel recognises UTF-8 by the byte-order mark; without it accented letters can come out
    // garbled.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray encodeRundownXlsx(const TimerList& timers) {
    // The directory is removed when dir goes out of scope, on a throw too; the bytes are read back
    // before that.
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("dossier temporaire indisponible");
    const QByteArray path = dir.filePath(QStringLiteral("rundown.xlsx")).toLocal8Bit();
    lxw_workbook_options options{};
    const QByteArray tmp = dir.path().toLocal8Bit();
    // The option borrows the bytes of tmp, hence the named variable: a temporary would be gone
    // before workbook_new_opt reads them.
    options.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
    if (!workbook) throw std::runtime_error("classeur impossible à créer");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Rundown");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format* duration = workbook_add_format(workbook);
    format_set_num_format(duration, "[h]:mm:ss");
    lxw_format* time = workbook_add_format(workbook);
    format_set_num_format(time, "hh:mm");
    lxw_format* wrap = workbook_add_format(workbook);
    format_set_text_wrap(wrap);
    const QList<RundownColumn> columns = exportedColumns(timers);
    lxw_error error = LXW_NO_ERROR;
    // Remembers the first failure and lets the writing go on, because workbook_close must run in
    // any case: it frees the workbook, and a throw from a cell would skip it.
    auto keep = [&](lxw_error e) {
        if (error == LXW_NO_ERROR) error = e;
    };
    // Excel refuses longer strings in a cell.
    auto text = [](const QString& s) { return s.left(32767).toUtf8(); };
    for (int c = 0; c < columns.size(); ++c) {
        keep(worksheet_write_string(sheet, 0, lxw_col_t(c), text(rundownColumnLabel(columns[c])).constData(), bold));
        const double width = columns[c] == RundownColumn::title || columns[c] == RundownColumn::notes ? 40 : 14;
        keep(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr));
    }
    for (int r = 0; r < timers.size(); ++r) {
        const Cuevane& t = timers[r];
        const auto row = lxw_row_t(r + 1);
        for (int c = 0; c < columns.size(); ++c) {
            const auto col = lxw_col_t(c);
            // Spreadsheets count time in days: 300000 ms is about 0.00347, which [h]:mm:ss shows
            // as 0:05:00.
            auto days = [](int64_t ms) { return double(ms) / 86400000.0; };
            switch (columns[c]) {
                case RundownColumn::duration:
                    keep(worksheet_write_number(sheet, row, col, days(t.durationMs()), duration));
                    break;
                case RundownColumn::warnYellow:
                    keep(worksheet_write_number(sheet, row, col, days(t.warnYellowMs()), duration));
                    break;
                case RundownColumn::warnRed: keep(worksheet_write_number(sheet, row, col, days(t.warnRedMs()), duration)); break;
                case RundownColumn::fixedStart:
                case RundownColumn::endAt: {
                    const auto& value = columns[c] == RundownColumn::fixedStart ? t.fixedStart() : t.endAt();
                    // The value is in minutes of the day: 570 / 1440 is about 0.396, shown as
                    // 09:30. An unset one leaves the cell blank, since zero would read as
                    // midnight.
                    if (value) keep(worksheet_write_number(sheet, row, col, double(*value) / 1440.0, time));
                    break;
                }
                default: {
                    const QString s = cellText(t, columns[c]);
                    if (!s.isEmpty())
                        keep(worksheet_write_string(sheet, row, col, text(s).constData(),
                                                    columns[c] == RundownColumn::notes ? wrap : nullptr));
                }
            }
        }
    }
    const lxw_error closed = workbook_close(workbook);
    // Both checks wait for the close. An error from a cell is reported ahead of one from the
    // close, as it came first.
    check(error, "écriture du classeur");
    check(closed, "écriture du classeur");
    // workbook_close is what writes the file, so it cannot be read back any earlier.
    return readWholeFile(QString::fromLocal8Bit(path), 1LL << 30);
}

void exportRundownFile(const QString& path, const TimerList& timers) {
    const bool xlsx = QFileInfo(path).suffix().compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0;
    // The bytes are complete before the write begins, so a failed encoding throws with path
    // untouched.
    writeFileAtomically(path, xlsx ? encodeRundownXlsx(timers) : encodeRundownCsv(timers));
}

}  // namespace cuevane
