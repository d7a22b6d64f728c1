#pragma once

#include "core/support/json_fwd.h"
#include "core/support/time_of_day.h"
#include "core/support/timecode_label.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace cuevane {

// One timer of the rundown. Immutable: an edited timer is constructed anew with the same id.
class Cuevane {
public:
    struct Options {
        std::optional<QString> id;
        QString speaker;
        std::optional<int64_t> warnYellowMs;
        std::optional<int64_t> warnRedMs;
        QString notes;
        // A fixed planned start ("Début fixe 14:00"), and a countdown to a time of day instead of after a
        // duration ("Jusqu'à 14:00"): none for a timer that uses neither.
        std::optional<TimeOfDay> fixedStart;
        std::optional<TimeOfDay> endAt;
        // With the timecode chase on: the playback's timecode that starts this timer ("Départ au timecode"),
        // and the one it counts down to instead of its duration ("Fin au timecode").
        std::optional<TimecodeLabel> timecodeCue;
        std::optional<TimecodeLabel> timecodeEnd;
    };

    Cuevane(QString title, int64_t durationMs, Options options = {});

    const QString& id() const { return id_; }
    const QString& title() const { return title_; }
    const QString& speaker() const { return speaker_; }
    int64_t durationMs() const { return durationMs_; }
    int64_t warnYellowMs() const { return warnYellowMs_; }
    int64_t warnRedMs() const { return warnRedMs_; }
    const QString& notes() const { return notes_; }
    const std::optional<TimeOfDay>& fixedStart() const { return fixedStart_; }
    const std::optional<TimeOfDay>& endAt() const { return endAt_; }
    const std::optional<TimecodeLabel>& timecodeCue() const { return timecodeCue_; }
    const std::optional<TimecodeLabel>& timecodeEnd() const { return timecodeEnd_; }

    // The same timer under another id (a duplicate read from a file gets a fresh one).
    Cuevane withId(QString id) const;

    Json toJson() const;
    // Throws JsonReadError when a required key is missing or any value has the wrong type.
    static Cuevane fromJson(const Json& json);

    // durationMs × 0.2 and × 0.05, rounded to nearest with halves away from zero (exact integer arithmetic).
    static int64_t defaultWarnYellowMs(int64_t durationMs);
    static int64_t defaultWarnRedMs(int64_t durationMs);

private:
    QString id_;
    QString title_;
    QString speaker_;
    int64_t durationMs_;
    int64_t warnYellowMs_;
    int64_t warnRedMs_;
    QString notes_;
    std::optional<TimeOfDay> fixedStart_;
    std::optional<TimeOfDay> endAt_;
    std::optional<TimecodeLabel> timecodeCue_;
    std::optional<TimecodeLabel> timecodeEnd_;
};

using TimerList = QList<Cuevane>;

QString newUuidV4();

// Gives every timer whose id is empty or already used by an earlier one a fresh id, keeping order and
// content: a rundown read from a file can then be selected, edited and deleted timer by timer. Returns how
// many ids changed (0 leaves the list untouched).
int makeIdsUnique(TimerList& timers);
// Throws JsonReadError when a rundown read from a file holds more timers than the application keeps.
void checkTimerCount(size_t count);

}  // namespace cuevane
