/*
 * Turns a sheet table into rundown timers: it finds the header row, maps columns to fields and
 * builds a timer from each row that reads without a problem. Functions here pass rows around as
 * indexes into table.rows, while the rows reported to the user carry the sheet's own line number.
 * A column map is a list with one field per column; a field missing from it has index -1, which
 * cellAt answers with null. Durations and times of day are read as ok, empty or bad, so that a
 * row's problems can be collected together before it is refused.
 */
#include "spreadsheet/rundown_columns.h"

#include "core/support/limits.h"
#include "core/support/time_of_day.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace cuevane {

namespace {

// 999 hours are 3,596,400,000 ms, more than a signed 32-bit integer holds, hence the 64-bit
// arithmetic.
constexpr int64_t kMaxDurationMs = 999LL * 3600 * 1000;

// Lower case, accents and punctuation gone, spaces single: "Durée (min)" gives "duree min".
QString normalizedHeader(const QString& text) {
    // The decomposed form splits "é" into "e" and a combining mark, which the loop then drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_D).toLower();
    QString out;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        // Punctuation becomes a space rather than vanishing, so words stay apart: "Jusqu'à" gives
        // "jusqu a".
        out += c.isLetterOrNumber() ? c : QChar(u' ');
    }
    return out.simplified();
}

// name has to be written the way normalizedHeader returns it, without capitals, accents or
// punctuation, or it can never match.
struct HeaderName {
    const char16_t* name;
    RundownColumn column;
};

// The order matters when guessRundownColumn compares beginnings: the first entry that fits wins.
constexpr HeaderName kHeaderNames[] = {
    {u"titre", RundownColumn::title},
    {u"title", RundownColumn::title},
    {u"intitule", RundownColumn::title},
    {u"sujet", RundownColumn::title},
    {u"seance", RundownColumn::title},
    {u"session", RundownColumn::title},
    {u"nom", RundownColumn::title},
    {u"name", RundownColumn::title},
    {u"item", RundownColumn::title},
    {u"segment", RundownColumn::title},
    {u"programme", RundownColumn::title},
    {u"intervenant", RundownColumn::speaker},
    {u"intervenants", RundownColumn::speaker},
    {u"intervenante", RundownColumn::speaker},
    {u"orateur", RundownColumn::speaker},
    {u"oratrice", RundownColumn::speaker},
    {u"orateurs", RundownColumn::speaker},
    {u"speaker", RundownColumn::speaker},
    {u"speakers", RundownColumn::speaker},
    {u"presenter", RundownColumn::speaker},
    {u"presentateur", RundownColumn::speaker},
    {u"animateur", RundownColumn::speaker},
    {u"host", RundownColumn::speaker},
    {u"duree", RundownColumn::duration},
    {u"duration", RundownColumn::duration},
    {u"length", RundownColumn::duration},
    {u"temps", RundownColumn::duration},
    {u"minutes", RundownColumn::duration},
    {u"duree min", RundownColumn::duration},
    {u"notes", RundownColumn::notes},
    {u"note", RundownColumn::notes},
    {u"remarques", RundownColumn::notes},
    {u"commentaire", RundownColumn::notes},
    {u"commentaires", RundownColumn::notes},
    {u"comments", RundownColumn::notes},
    {u"comment", RundownColumn::notes},
    {u"alerte orange", RundownColumn::warnYellow},
    {u"orange", RundownColumn::warnYellow},
    {u"alerte jaune", RundownColumn::warnYellow},
    {u"warning", RundownColumn::warnYellow},
    {u"yellow", RundownColumn::warnYellow},
    {u"yellow warning", RundownColumn::warnYellow},
    {u"alerte rouge", RundownColumn::warnRed},
    {u"rouge", RundownColumn::warnRed},
    {u"red", RundownColumn::warnRed},
    {u"red warning", RundownColumn::warnRed},
    {u"debut fixe", RundownColumn::fixedStart},
    {u"debut", RundownColumn::fixedStart},
    {u"heure de debut", RundownColumn::fixedStart},
    {u"heure", RundownColumn::fixedStart},
    {u"horaire", RundownColumn::fixedStart},
    {u"start", RundownColumn::fixedStart},
    {u"start time", RundownColumn::fixedStart},
    {u"fixed start", RundownColumn::fixedStart},
    {u"jusqu a", RundownColumn::endAt},
    {u"fin", RundownColumn::endAt},
    {u"heure de fin", RundownColumn::endAt},
    {u"end", RundownColumn::endAt},
    {u"end time", RundownColumn::endAt},
    {u"until", RundownColumn::endAt},
    {u"depart au timecode", RundownColumn::timecodeCue},
    {u"timecode", RundownColumn::timecodeCue},
    {u"tc", RundownColumn::timecodeCue},
    {u"timecode cue", RundownColumn::timecodeCue},
    {u"cue timecode", RundownColumn::timecodeCue},
    {u"timecode start", RundownColumn::timecodeCue},
    {u"fin au timecode", RundownColumn::timecodeEnd},
    {u"timecode end", RundownColumn::timecodeEnd},
    {u"tc fin", RundownColumn::timecodeEnd},
    {u"tc end", RundownColumn::timecodeEnd},
};

// How a total row names itself, once normalised.
bool namesATotal(const QString& text) {
    // The whole text has to match, so "Sous-total", "TOTAL :" and "Total des durées" count, while
    // a title that merely starts with "Total" does not.
    static const QRegularExpression total(
        QStringLiteral("^(?:(?:sous )?totale?s?(?: generale?| (?:des )?durees?)?|totaux|grand total|sub ?total)$"));
    return total.match(normalizedHeader(text)).hasMatch();
}

// "'=2+2" as a CSV export wrote it, so that a spreadsheet shows it and does not run it: read as typed.
QString unneutralised(const QString& text) {
    // The apostrophe goes only when a character that could start a formula follows; "'abc" keeps
    // its own.
    if (text.size() >= 2 && text[0] == u'\'') {
        const QChar next = text[1];
        if (next == u'=' || next == u'+' || next == u'-' || next == u'@' || next == u'\t' || next == u'\r') return text.mid(1);
    }
    return text;
}

// Null stands both for a field with no column (-1) and for a row shorter than the column asked
// for, so callers need no check of their own. The pointer is into the row and lives no longer than
// its cells do.
const SheetCell* cellAt(const SheetRow& row, int column) {
    return column >= 0 && column < row.cells.size() ? &row.cells[column] : nullptr;
}

// A number of 1 to 9 digits with an optional decimal part (point or French comma).
std::optional<double> readDecimal(QString text) {
    // No sign is accepted, so a negative number does not read.
    static const QRegularExpression number(QStringLiteral("^\\d{1,9}(?:[.,]\\d{1,9})?$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    return text.replace(u',', u'.').toDouble();
}

std::optional<int64_t> withinLimit(double ms) {
    // The range is tested before rounding, because converting a value that is not finite or too
    // large to an integer would be unreliable.
    if (!std::isfinite(ms) || ms < 0 || ms > double(kMaxDurationMs)) return std::nullopt;
    return static_cast<int64_t>(std::llround(ms));
}

// Empty and bad are kept apart because an optional cell may be empty, while an unreadable one
// makes buildRundown refuse the row.
enum class Reading { ok, empty, bad };

struct CellDuration {
    Reading reading = Reading::empty;
    int64_t ms = 0;
};

CellDuration cellDuration(const SheetCell* cell) {
    if (!cell || cell->isEmpty()) return {};
    if (cell->kind == SheetCell::Kind::date) return {Reading::bad, 0};
    if (cell->kind == SheetCell::Kind::time) {
        // A time cell holds a fraction of a day: 0.0625 gives 5,400,000 ms, an hour and a half.
        // Unlike in cellTimeOfDay, 24 hours and more are accepted.
        const auto ms = withinLimit(cell->days * 86400000.0);
        return ms ? CellDuration{Reading::ok, *ms} : CellDuration{Reading::bad, 0};
    }
    // Number cells come through here as well as text, so a plain 5 is read as five minutes.
    const auto ms = parseDurationText(cell->text);
    return ms ? CellDuration{Reading::ok, *ms} : CellDuration{Reading::bad, 0};
}

struct CellTime {
    Reading reading = Reading::empty;
    TimeOfDay time = 0;
};

CellTime cellTimeOfDay(const SheetCell* cell) {
    if (!cell || cell->isEmpty()) return {};
    if (cell->kind == SheetCell::Kind::time || cell->kind == SheetCell::Kind::date) {
        // Only the part within the day counts, so a date cell gives its time and its day is
        // dropped.
        const double fraction = cell->days - std::floor(cell->days);
        // A time cell outside a single day is a length rather than a time of day, so it is
        // refused.
        if (cell->kind == SheetCell::Kind::time && (cell->days < 0 || cell->days >= 1)) return {Reading::bad, 0};
        // The result is in minutes since midnight: 0.75 gives 1080, or 18:00. The remainder turns
        // a value that rounds up to 1440 back into 0.
        return {Reading::ok, int(std::llround(fraction * 1440.0)) % 1440};
    }
    QString text = cell->text.trimmed();
    // Zero seconds are cut off, so "14:30:00" is parsed as "14:30". Other seconds stay in the text
    // for parseTimeOfDay to judge.
    static const QRegularExpression seconds(QStringLiteral("^(\\d{1,2}:\\d{2}):00$"));
    if (const auto m = seconds.match(text); m.hasMatch()) text = m.captured(1);
    const auto time = parseTimeOfDay(text);
    return time ? CellTime{Reading::ok, *time} : CellTime{Reading::bad, 0};
}

}  // namespace

QString rundownColumnLabel(RundownColumn column) {
    // There is no default case, which lets a compiler point out an enumerator that has no label.
    switch (column) {
        case RundownColumn::ignore: return QStringLiteral("Ignorer");
        case RundownColumn::title: return QStringLiteral("Titre");
        case RundownColumn::speaker: return QStringLiteral("Orateur");  // the editor's word for the same person
        case RundownColumn::duration: return QStringLiteral("Durée");
        case RundownColumn::notes: return QStringLiteral("Notes");
        case RundownColumn::warnYellow: return QStringLiteral("Alerte orange");
        case RundownColumn::warnRed: return QStringLiteral("Alerte rouge");
        case RundownColumn::fixedStart: return QStringLiteral("Début fixe");
        case RundownColumn::endAt: return QStringLiteral("Jusqu'à");
        case RundownColumn::timecodeCue: return QStringLiteral("Départ au timecode");
        case RundownColumn::timecodeEnd: return QStringLiteral("Fin au timecode");
    }
    return {};
}

std::optional<RundownColumn> guessRundownColumn(const QString& header) {
    const QString name = normalizedHeader(header);
    if (name.isEmpty()) return std::nullopt;
    // Whole names are tried before beginnings. Otherwise "timecode end" would be caught by the
    // earlier entry "timecode".
    for (const auto& known : kHeaderNames)
        if (name == QStringView(known.name)) return known.column;
    // "Durée (mm:ss)", "Durée prévue", "Duration (min)"...
    for (const auto& known : kHeaderNames)
        if (name.startsWith(QString::fromUtf16(known.name) + u' ')) return known.column;
    return std::nullopt;
}

namespace {
constexpr int kHeaderSearchRows = 10;

// Counts different fields, not cells: "Titre" and "Nom" side by side both mean the title and count
// once. Number, time and date cells are passed over.
int namedColumns(const SheetRow& row) {
    QSet<RundownColumn> named;
    for (const auto& cell : row.cells)
        if (cell.kind == SheetCell::Kind::text)
            if (const auto guess = guessRundownColumn(cell.text)) named.insert(*guess);
    return int(named.size());
}
}  // namespace

std::optional<int> findHeaderRow(const SheetTable& table) {
    std::optional<int> best;
    int bestCount = 0;
    for (int r = 0; r < std::min<qsizetype>(table.rows.size(), kHeaderSearchRows); ++r) {
        const int count = namedColumns(table.rows[r]);
        // Strictly greater, so the topmost row wins a tie, and a row that names nothing is never
        // chosen. "Programme 2024" alone above the table counts 1 and loses to a row with "Titre"
        // and "Durée", which counts 2. The result is an index into table.rows.
        if (count > bestCount) {
            best = r;
            bestCount = count;
        }
    }
    return best;
}

QList<RundownColumn> guessRundownColumns(const SheetTable& table, std::optional<int> headerRow) {
    const int count = table.columnCount();
    QList<RundownColumn> columns(count, RundownColumn::ignore);
    // Each field goes to the leftmost column that claims it; later claimants stay ignored, except
    // where the guess by content below finds them another role.
    auto taken = [&](RundownColumn c) { return columns.contains(c); };
    // A header index outside the table is treated as no header, and the columns are then guessed
    // from their content.
    if (headerRow && *headerRow >= 0 && *headerRow < table.rows.size()) {
        const auto& header = table.rows[*headerRow];
        for (int i = 0; i < header.cells.size(); ++i) {
            const auto guess = guessRundownColumn(header.cells[i].text);
            if (guess && !taken(*guess)) columns[i] = *guess;
        }
        return columns;
    }
    // No headers: look at what the first rows hold.
    const int first = 0;
    // At most the first 50 rows are sampled.
    const int last = int(std::min<qsizetype>(table.rows.size(), first + 50));
    for (int c = 0; c < count; ++c) {
        int filled = 0, durations = 0, numbers = 0;
        for (int r = first; r < last; ++r) {
            const SheetCell* cell = cellAt(table.rows[r], c);
            if (!cell || cell->isEmpty()) continue;
            ++filled;
            if (cellDuration(cell).reading == Reading::ok) ++durations;
            // Counts cells that are not prose: typed cells and text that is just a number.
            if (cell->kind != SheetCell::Kind::text || readDecimal(cell->text.trimmed())) ++numbers;
        }
        if (filled == 0) continue;
        // Shares are taken of the filled cells only. With 10 filled, 6 readable durations are
        // enough (12 > 10) and 5 are not. Duration is tried before title so that a column of texts
        // like "1h30" is not taken for titles.
        if (durations * 2 > filled && !taken(RundownColumn::duration)) columns[c] = RundownColumn::duration;
        else if (numbers * 2 < filled && !taken(RundownColumn::title)) columns[c] = RundownColumn::title;
        else if (numbers * 2 < filled && !taken(RundownColumn::speaker)) columns[c] = RundownColumn::speaker;
    }
    return columns;
}

std::optional<int64_t> parseDurationText(const QString& input) {
    QString text = input;
    // No-break spaces, wide and narrow, are turned into plain ones so that the patterns below need
    // to allow only one kind.
    text.replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' ');
    text = text.simplified().toLower();
    if (text.isEmpty()) return std::nullopt;
    // A bare number is minutes: "2,5" gives 150,000 ms.
    if (const auto minutes = readDecimal(text)) return withinLimit(*minutes * 60000.0);

    // Two groups are minutes and seconds, three are hours, minutes and seconds: "1:30" is 90,000
    // ms and "1:30:00" is 5,400,000. The first group may exceed 59, so "90:00" also reads as an
    // hour and a half.
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,6}):(\\d{1,2})(?::(\\d{1,2}))?(?:[.,](\\d{1,3}))?$"));
    if (const auto m = clock.match(text); m.hasMatch()) {
        const double a = m.capturedView(1).toDouble(), b = m.capturedView(2).toDouble();
        // Thousandths after the seconds: ".5" is 500 ms, ".05" 50 ms.
        const double fraction = m.captured(4).leftJustified(3, u'0').toDouble();
        if (m.capturedView(3).isEmpty()) {
            if (b >= 60) return std::nullopt;
            return withinLimit((a * 60 + b) * 1000 + fraction);  // minutes:seconds
        }
        const double c = m.capturedView(3).toDouble();
        if (b >= 60 || c >= 60) return std::nullopt;
        return withinLimit((a * 3600 + b * 60 + c) * 1000 + fraction);
    }

    // Amounts with units, largest first: "1h30", "1 h 30 min", "5 min 30 s", "90 s", "2,5 min".
    static const QRegularExpression part(QStringLiteral(
        "^(\\d{1,9}(?:[.,]\\d{1,9})?) ?(heures|heure|hours|hour|hrs|hr|h|minutes|minute|mins|min|mn|m|secondes|seconde|"
        "seconds|second|secs|sec|s)(?![a-z]) ?"));
    double ms = 0;
    // Rank of the last unit read: 0 for hours, 1 for minutes, 2 for seconds, -1 before the first.
    int lastRank = -1;
    QString rest = text;
    while (!rest.isEmpty()) {
        const auto m = part.match(rest);
        // Text that does not start with an amount and a unit ends the loop and is judged below.
        // The lookahead in the pattern keeps "5 mois" from being read as 5 m followed by "ois".
        if (!m.hasMatch()) break;
        const QString unit = m.captured(2);
        const int rank = unit.startsWith(u'h') ? 0 : (unit.startsWith(u'm') ? 1 : 2);
        // Ranks must rise, which refuses both a wrong order ("30 min 1 h") and a unit given twice.
        if (rank <= lastRank) return std::nullopt;
        lastRank = rank;
        const double amount = readDecimal(m.captured(1)).value_or(0);
        ms += amount * (rank == 0 ? 3600000.0 : rank == 1 ? 60000.0 : 1000.0);
        // Each match takes at least a digit and a unit letter, so rest shrinks and the loop ends.
        rest = rest.mid(m.capturedLength(0));
    }
    if (lastRank < 0) return std::nullopt;
    if (!rest.isEmpty()) {
        // A bare number after hours is minutes ("1h30"), after minutes seconds ("5 min 30").
        static const QRegularExpression tail(QStringLiteral("^\\d{1,2}$"));
        // Nothing may follow seconds, and what follows hours or minutes must be one or two digits.
        if (lastRank > 1 || !tail.match(rest).hasMatch()) return std::nullopt;
        const double amount = rest.toDouble();
        if (amount >= 60) return std::nullopt;
        // "1h30" adds 30 × 60,000 to 3,600,000 and gives 5,400,000 ms; "5 min 30" adds 30 × 1,000
        // to 300,000 and gives 330,000.
        ms += amount * (lastRank == 0 ? 60000.0 : 1000.0);
    }
    return withinLimit(ms);
}

// Finds the rows that look like totals, as indexes into table.rows, the same kind buildRundown
// expects in leftOut. The header and the rows above it are not examined.
QSet<qsizetype> totalRows(const SheetTable& table, const QList<RundownColumn>& columns, std::optional<int> headerRow) {
    QSet<qsizetype> totals;
    const int title = int(columns.indexOf(RundownColumn::title));
    for (qsizetype r = headerRow ? *headerRow + 1 : 0; r < table.rows.size(); ++r) {
        const SheetRow& row = table.rows[r];
        // The first filled cell is tested besides the title, because the word may stand in a
        // column that is not mapped to the title.
        const SheetCell* first = nullptr;
        for (const auto& cell : row.cells)
            if (!cell.isEmpty()) {
                first = &cell;
                break;
            }
        const SheetCell* named = cellAt(row, title);
        if ((named && namesATotal(named->text)) || (first && namesATotal(first->text))) totals.insert(r);
    }
    return totals;
}

RundownImport buildRundown(const SheetTable& table, const QList<RundownColumn>& columns, std::optional<int> headerRow,
                           const QSet<qsizetype>& leftOut) {
    // If a field is mapped to several columns, only the leftmost is read.
    auto columnOf = [&](RundownColumn field) { return int(columns.indexOf(field)); };
    const int title = columnOf(RundownColumn::title), speaker = columnOf(RundownColumn::speaker),
              duration = columnOf(RundownColumn::duration), notes = columnOf(RundownColumn::notes),
              yellow = columnOf(RundownColumn::warnYellow), red = columnOf(RundownColumn::warnRed),
              fixed = columnOf(RundownColumn::fixedStart), endAt = columnOf(RundownColumn::endAt),
              cue = columnOf(RundownColumn::timecodeCue), cueEnd = columnOf(RundownColumn::timecodeEnd);
    RundownImport result;
    // Without a header this is -1, so the main loop starts at row 0. An index past the end is
    // clamped to the row count, which lists every row as above the header and reads none.
    const qsizetype header = headerRow ? std::clamp<qsizetype>(*headerRow, 0, table.rows.size()) : -1;
    for (qsizetype r = 0; r < header; ++r) result.leftOut.append({table.rows[r].line, QStringLiteral("au-dessus des en-têtes")});
    for (qsizetype r = header + 1; r < table.rows.size(); ++r) {
        const SheetRow& row = table.rows[r];
        bool any = false;
        // Only mapped columns count. A row filled solely in ignored columns is passed over without
        // being reported, even if leftOut names it.
        for (int c = 0; c < columns.size(); ++c)
            if (columns[c] != RundownColumn::ignore && cellAt(row, c) && !cellAt(row, c)->isEmpty()) any = true;
        if (!any) continue;
        if (leftOut.contains(r)) {
            result.leftOut.append({row.line, QStringLiteral("laissée de côté")});
            continue;
        }
        // Reasons pile up instead of stopping at the first, so the user sees everything wrong with
        // a row at once.
        QStringList reasons;
        auto text = [&](int c) { return cellAt(row, c) ? unneutralised(cellAt(row, c)->text.trimmed()) : QString(); };
        const QString titleText = text(title);
        if (titleText.isEmpty()) reasons << QStringLiteral("titre manquant");
        // The end time is read before the duration, because whether a missing duration is a fault
        // depends on it.
        const CellTime end = cellTimeOfDay(cellAt(row, endAt));
        if (end.reading == Reading::bad) reasons << QStringLiteral("heure « %1 » illisible (Jusqu'à)").arg(text(endAt));
        const CellTime start = cellTimeOfDay(cellAt(row, fixed));
        if (start.reading == Reading::bad) reasons << QStringLiteral("heure « %1 » illisible (Début fixe)").arg(text(fixed));
        // An explicit zero reads as ok and is refused as a null duration; it does not count as
        // missing, even when an end time is given.
        CellDuration length = cellDuration(cellAt(row, duration));
        if (length.reading == Reading::bad) reasons << QStringLiteral("durée « %1 » illisible").arg(text(duration));
        else if (length.reading == Reading::empty && end.reading != Reading::ok) reasons << QStringLiteral("durée manquante");
        else if (length.reading == Reading::ok && length.ms <= 0) reasons << QStringLiteral("durée nulle");
        // A countdown to a time of day needs no duration of its own: one minute stands in for it.
        if (length.reading == Reading::empty && end.reading == Reading::ok) length = {Reading::ok, 60000};
        Cuevane::Options options;
        // Both warnings go through the same steps. An empty cell, or no such column, leaves the
        // default in Options untouched.
        for (auto [column, target, label] :
             {std::tuple{yellow, &options.warnYellowMs, "Alerte orange"}, std::tuple{red, &options.warnRedMs, "Alerte rouge"}}) {
            const CellDuration warn = cellDuration(cellAt(row, column));
            if (warn.reading == Reading::bad)
                reasons << QStringLiteral("durée « %1 » illisible (%2)").arg(text(column), QString::fromUtf8(label));
            else if (warn.reading == Reading::ok) *target = warn.ms;
        }
        std::optional<TimecodeLabel> cueLabel, endLabel;
        for (auto [column, target, label] :
             {std::tuple{cue, &cueLabel, "Départ au timecode"}, std::tuple{cueEnd, &endLabel, "Fin au timecode"}}) {
            const SheetCell* cell = cellAt(row, column);
            if (!cell || cell->isEmpty()) continue;
            *target = cell->kind == SheetCell::Kind::text ? parseTimecodeLabel(cell->text.trimmed()) : std::nullopt;
            if (!*target) reasons << QStringLiteral("timecode « %1 » illisible (%2)").arg(text(column), QString::fromUtf8(label));
        }
        // A row with any reason against it gives no timer, only one problem entry with the reasons
        // joined.
        if (!reasons.isEmpty()) {
            result.problems.append({row.line, reasons.join(QStringLiteral(", "))});
            continue;
        }
        // Checked after the row has passed, so only usable rows count towards the limit. The first
        // one too many is reported and reading stops, leaving the rows after it unlisted.
        if (result.timers.size() >= limits::kMaxTimers) {
            result.problems.append({row.line, QStringLiteral("plus de %1 timers").arg(limits::kMaxTimers)});
            break;
        }
        options.speaker = text(speaker);
        // Unlike the other texts, notes are not trimmed, so their leading and trailing whitespace
        // survives.
        options.notes = cellAt(row, notes) ? unneutralised(cellAt(row, notes)->text) : QString();
        if (start.reading == Reading::ok) options.fixedStart = start.time;
        if (end.reading == Reading::ok) options.endAt = end.time;
        options.timecodeCue = cueLabel;
        options.timecodeEnd = endLabel;
        result.timers.append(Cuevane(titleText, length.ms, options));
    }
    return result;
}

}  // namespace cuevane
