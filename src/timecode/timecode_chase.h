#pragma once

#include "core/models/room_state.h"
#include "core/models/timecode_signal.h"
#include "core/support/log_budget.h"
#include "core/support/timecode_label.h"
#include "show/state/provider_container.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace cuevane {

class Clock;
class Preferences;
class RoomStateNotifier;
class TimeCodeIngestor;

// "Suivre le timecode": readings of one source drive the show. Off by default; off, it does not even listen.
// On, readings of the chosen protocol (and sender, if one is named; otherwise the first sender heard, until
// it falls silent) that cross a timer's cue going forward, by at most kCueWindowMs, make that timer current
// and start it as far in as the reading is past the cue. A current timer that ends at a timecode counts
// down to it with the readings: it holds when they stop (kHoldAfterMs) and the console says "Timecode
// perdu" after kLostAfterMs. Any operator action on that timer's countdown ends the chase for it. Readings
// change the transport only; they are never written to the show files.
class TimecodeChase : public QObject {
    Q_OBJECT
public:
    struct Source {
        TimeCodeType protocol = TimeCodeType::artnet;
        QString sender;  // an address ("10.0.0.5") or a session ("10.0.0.5:5004"); empty: the first one heard
        bool operator==(const Source&) const = default;
    };

    static constexpr int64_t kCueWindowMs = 1000;
    static constexpr int kHoldAfterMs = 300;
    static constexpr int kLostAfterMs = 1000;
    // What a sender that jumps to and fro can make the show do: one start of a timer by its cue a second,
    // and one re-anchoring of a countdown to a timecode every kFollowIntervalMs (each is a commit, a
    // broadcast and a write of the transport journal).
    static constexpr int64_t kRefireAfterMs = 1000;
    static constexpr int64_t kFollowIntervalMs = 100;

    TimecodeChase(TimeCodeIngestor& ingestor, RoomStateNotifier& room, Preferences* preferences, QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    const Source& source() const { return source_; }
    // Remembered on this computer.
    void setEnabled(bool on);
    void setSource(const Source& source);

    // What the console shows under the countdown; empty while off.
    const QString& statusText() const { return status_; }
    bool signalLost() const { return lost_; }
    // The timer whose countdown follows the readings now, if any.
    std::optional<QString> followedTimer() const { return followed_; }

    // One reading (public for the tests and the benchmark; the ingestor's stream calls it).
    void onReading(const TimeCodeSignal& reading);

    static QString protocolName(TimeCodeType type);  // "Art-Net", "Pro DJ Link", "RTP-MIDI"

signals:
    void statusChanged();
    void settingsChanged();

private:
    bool accepts(const TimeCodeSignal& reading);
    void fireCue(const Cuevane& timer, int64_t readingMs, int64_t receivedAtMs, const TimeCodeSignal& reading);
    void follow(int64_t readingMs, int64_t receivedAtMs);
    void onSilence();
    void onCommitted(const RoomStatePtr& previous, const RoomStatePtr& next);
    void apply(const QString& id, const TransportState& transport);
    void setStatus(const QString& text, bool lost);
    void connectStream();
    // Before the first reading: waiting for the protocol, or why nothing can come (listening off, or
    // that protocol not listened to).
    void showWaiting();

    TimeCodeIngestor& ingestor_;
    RoomStateNotifier& room_;
    Preferences* preferences_;
    bool enabled_ = false;
    Source source_;
    QMetaObject::Connection stream_;

    // The stream followed now: one sender at one rate, and its last reading.
    QString lockedSender_;
    std::optional<FrameRate> lockedRate_;
    std::optional<int64_t> previousMs_;
    int framesPerSecond_ = 25;
    QTimer silence_;
    bool holding_ = false;

    std::optional<QString> followed_;
    std::optional<QString> overridden_;
    bool applying_ = false;
    QString lastFiredId_;
    int64_t lastFiredAtMs_ = 0;
    int64_t lastFollowAtMs_ = 0;
    LogBudget logBudget_{QStringLiteral("suivi du timecode"), 20, 2};
    QString status_;
    bool lost_ = false;
};

extern const Provider<TimecodeChase> timecodeChaseProvider;

}  // namespace cuevane
