/*
 * Builds the timers of a rundown, converts them to and from JSON and repairs their ids. The
 * constructor fills in what the options leave out, and fromJson goes through it, so a timer read
 * from a file gets the same defaults as a new one. fromJson accepts empty and repeated ids;
 * makeIdsUnique is the separate pass over the whole list that replaces them.
 */
#include "core/models/cuevane.h"

#include "core/support/json.h"

#include "core/support/limits.h"

#include <QSet>
#include <QUuid>

namespace cuevane {

namespace {
// Nearest integer of value / divisor, halves away from zero, without floating point.
int64_t divideRounded(int64_t value, int64_t divisor) {
    // Division truncates towards zero and the remainder has the sign of the value, hence the two
    // tests below. With divisor 20, 30 gives q = 1 and r = 10, rounded to 2, and -30 gives -2. The
    // divisor must be positive.
    int64_t q = value / divisor;
    const int64_t r = value % divisor;
    if (2 * r >= divisor) ++q;
    else if (2 * r <= -divisor) --q;
    return q;
}
}  // namespace

QString newUuidV4() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// 300000 ms gives 60000 here and 15000 for the red threshold.
int64_t Cuevane::defaultWarnYellowMs(int64_t durationMs) { return divideRounded(durationMs, 5); }
int64_t Cuevane::defaultWarnRedMs(int64_t durationMs) { return divideRounded(durationMs, 20); }

// Given values are kept as they are, without checks against the duration. An id that is present
// but empty also stays empty; only an absent one is generated.
Cuevane::Cuevane(QString title, int64_t durationMs, Options options)
    : id_(options.id ? *options.id : newUuidV4()),
      title_(std::move(title)),
      speaker_(std::move(options.speaker)),
      durationMs_(durationMs),
      warnYellowMs_(options.warnYellowMs ? *options.warnYellowMs : defaultWarnYellowMs(durationMs)),
      warnRedMs_(options.warnRedMs ? *options.warnRedMs : defaultWarnRedMs(durationMs)),
      notes_(std::move(options.notes)),
      fixedStart_(options.fixedStart),
      endAt_(options.endAt),
      timecodeCue_(options.timecodeCue),
      timecodeEnd_(options.timecodeEnd) {}

Cuevane Cuevane::withId(QString id) const {
    Cuevane copy = *this;
    copy.id_ = std::move(id);
    return copy;
}

int makeIdsUnique(TimerList& timers) {
    QSet<QString> seen;
    seen.reserve(timers.size());
    int changed = 0;
    for (auto& timer : timers) {
        // The first holder of an id keeps it: "a", "a", "" keeps the first, replaces the other two
        // and returns 2.
        if (!timer.id().isEmpty() && !seen.contains(timer.id())) {
            seen.insert(timer.id());
            continue;
        }
        // Checked against earlier ids only. A later timer with the same id would be found in
        // `seen` and replaced in its turn.
        QString fresh = newUuidV4();
        while (seen.contains(fresh)) fresh = newUuidV4();
        seen.insert(fresh);
        timer = timer.withId(std::move(fresh));
        ++changed;
    }
    return changed;
}

void checkTimerCount(size_t count) {
    // A count equal to the limit passes.
    if (count > static_cast<size_t>(limits::kMaxTimers))
        throw JsonReadError("trop de timers: " + std::to_string(count) + " (au plus " + std::to_string(limits::kMaxTimers) + ")");
}

Json Cuevane::toJson() const {
    Json j = Json::object();
    // The qualification is needed: inside the class, the member toJson hides the namespace's
    // functions.
    j["id"] = cuevane::toJson(id_);
    j["title"] = cuevane::toJson(title_);
    j["speaker"] = cuevane::toJson(speaker_);
    j["duration_ms"] = durationMs_;
    j["warn_yellow_ms"] = warnYellowMs_;
    j["warn_red_ms"] = warnRedMs_;
    j["notes"] = cuevane::toJson(notes_);
    // Only when in use: a rundown without planned times is written as it always was.
    if (fixedStart_) j["fixed_start"] = formatTimeOfDay(*fixedStart_).toStdString();
    if (endAt_) j["end_at"] = formatTimeOfDay(*endAt_).toStdString();
    if (timecodeCue_) j["timecode_cue"] = formatTimecodeLabel(*timecodeCue_).toStdString();
    if (timecodeEnd_) j["timecode_end"] = formatTimecodeLabel(*timecodeEnd_).toStdString();
    return j;
}

Cuevane Cuevane::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonReadError("timer: objet JSON attendu");
    auto id = readString(json, "id");
    if (!id) throw JsonReadError("timer: champ \"id\" manquant");
    auto title = readString(json, "title");
    if (!title) throw JsonReadError("timer: champ \"title\" manquant");
    auto duration = readInteger(json, "duration_ms");
    if (!duration) throw JsonReadError("timer: champ \"duration_ms\" manquant");
    Options o;
    o.id = std::move(id);
    o.speaker = readString(json, "speaker").value_or(QString());
    // Left empty when absent, so the constructor derives the threshold from the duration.
    o.warnYellowMs = readInteger(json, "warn_yellow_ms");
    o.warnRedMs = readInteger(json, "warn_red_ms");
    o.notes = readString(json, "notes").value_or(QString());
    // An absent key leaves the option unset, but text that does not parse is an error rather than
    // being ignored.
    auto timeOfDay = [&](const char* key) -> std::optional<TimeOfDay> {
        const auto text = readString(json, key);
        if (!text) return std::nullopt;
        const auto value = parseTimeOfDay(*text);
        if (!value) throw JsonReadError(std::string("timer: champ \"") + key + "\": heure HH:MM attendue");
        return value;
    };
    o.fixedStart = timeOfDay("fixed_start");
    o.endAt = timeOfDay("end_at");
    auto timecode = [&](const char* key) -> std::optional<TimecodeLabel> {
        const auto text = readString(json, key);
        if (!text) return std::nullopt;
        const auto value = parseTimecodeLabel(*text);
        if (!value) throw JsonReadError(std::string("timer: champ \"") + key + "\": timecode HH:MM:SS:FF attendu");
        return value;
    };
    o.timecodeCue = timecode("timecode_cue");
    o.timecodeEnd = timecode("timecode_end");
    return Cuevane(*title, *duration, std::move(o));
}

}  // namespace cuevane
