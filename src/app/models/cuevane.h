#pragma once

#include "support/json.h"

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
    };

    Cuevane(QString title, int64_t durationMs, Options options = {});

    const QString& id() const { return id_; }
    const QString& title() const { return title_; }
    const QString& speaker() const { return speaker_; }
    int64_t durationMs() const { return durationMs_; }
    int64_t warnYellowMs() const { return warnYellowMs_; }
    int64_t warnRedMs() const { return warnRedMs_; }
    const QString& notes() const { return notes_; }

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
};

using TimerList = QList<Cuevane>;

QString newUuidV4();

}  // namespace cuevane
