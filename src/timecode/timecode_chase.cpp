/*
 * Drives the room's transport from timecode readings. A reading passes a filter on protocol,
 * sender and rate, becomes a position in milliseconds on a 24-hour dial, and is compared with the
 * reading before it to find a cue that was crossed. Then the current timer, if it ends at a
 * timecode, is brought back in line with the reading. A single-shot timer, restarted by usable
 * readings, holds the countdown and later gives the stream up. Changes go to the room through one
 * function that raises a flag, so that the commit handler can tell them from the operator's.
 */
#include "timecode/timecode_chase.h"

#include "core/support/log.h"
#include "platform/platform_registry.h"
#include "platform/preferences.h"
#include "show/state/room_state_provider.h"
#include "timecode/timecode_ingestor.h"

#include <cmath>

namespace cuevane {

namespace {

const QString kEnabledKey = QStringLiteral("timecode_chase");
const QString kProtocolKey = QStringLiteral("timecode_chase_protocol");
const QString kSenderKey = QStringLiteral("timecode_chase_sender");

// The spelling stored in the preferences. The constructor finds the protocol by comparing these
// texts, so after a change of spelling an older saved choice matches nothing and the default,
// Art-Net, stays.
QString protocolKey(TimeCodeType type) {
    switch (type) {
        case TimeCodeType::artnet: return QStringLiteral("artnet");
        case TimeCodeType::proDjLink: return QStringLiteral("prodjlink");
        case TimeCodeType::rtpMidi: return QStringLiteral("rtpmidi");
    }
    return {};
}

// How many frame numbers a label has per second, not the real speed: 29.97 labels number their
// frames 0 to 29 as those of 30 do, so both give 30.
int nominalFramesPerSecond(FrameRate rate) {
    switch (rate) {
        case FrameRate::fps24: return 24;
        case FrameRate::fps25: return 25;
        case FrameRate::fps2997:
        case FrameRate::fps30: return 30;
    }
    return 25;
}

// b − a on the 24-hour dial, in (−12 h, 12 h]: a stream that passes midnight goes on forward.
int64_t dialDifference(int64_t a, int64_t b) {
    // The remainder keeps the sign of b − a, so both corrections below are needed. From 23:59:59
    // to 00:00:01 the raw difference is −86,398,000 ms; adding a day makes it 2,000 ms forward.
    int64_t d = (b - a) % kTimecodeDayMs;
    if (d > kTimecodeDayMs / 2) d -= kTimecodeDayMs;
    // With "<=" here and ">" above, exactly half a day comes out as +12 h whichever way round it
    // was subtracted.
    if (d <= -kTimecodeDayMs / 2) d += kTimecodeDayMs;
    return d;
}

// The reading as a label, or none for text that is not one (a damaged or foreign reading).
std::optional<TimecodeLabel> labelOf(const TimeCodeSignal& reading) { return parseTimecodeLabel(reading.tc()); }

}  // namespace

TimecodeChase::TimecodeChase(TimeCodeIngestor& ingestor, RoomStateNotifier& room, Preferences* preferences, QObject* parent)
    : QObject(parent), ingestor_(ingestor), room_(room), preferences_(preferences) {
    silence_.setSingleShot(true);
    connect(&silence_, &QTimer::timeout, this, &TimecodeChase::onSilence);
    connect(&room_, &RoomStateNotifier::committed, this, &TimecodeChase::onCommitted);
    connect(&ingestor_, &TimeCodeIngestor::listeningChanged, this, [this] {
        // Once a sender is locked, the readings and the silence timer own the status text, so a
        // change of listening rewrites it only while none is.
        if (enabled_ && lockedSender_.isEmpty()) showWaiting();
    });
    if (preferences_) {
        // A throw stops the loading part-way: what was read before it stays, the rest keeps its
        // default.
        try {
            enabled_ = preferences_->getBool(kEnabledKey).value_or(false);
            const QString protocol = preferences_->getString(kProtocolKey).value_or(QString());
            for (TimeCodeType t : {TimeCodeType::artnet, TimeCodeType::proDjLink, TimeCodeType::rtpMidi})
                if (protocol == protocolKey(t)) source_.protocol = t;
            source_.sender = preferences_->getString(kSenderKey).value_or(QString()).trimmed();
        } catch (const std::exception& e) {
            log("Suivi du timecode: préférences illisibles: " + QString::fromUtf8(e.what()));
        }
    }
    // Last, because it acts on the switch and the source loaded above.
    connectStream();
}

QString TimecodeChase::protocolName(TimeCodeType type) {
    switch (type) {
        case TimeCodeType::artnet: return QStringLiteral("Art-Net");
        case TimeCodeType::proDjLink: return QStringLiteral("Pro DJ Link");
        case TimeCodeType::rtpMidi: return QStringLiteral("RTP-MIDI");
    }
    return {};
}

// Starts again from an empty stream state, for a new switch or source. The old connection goes
// first, or a change of source would leave two and handle each reading twice. overridden_ is kept
// on purpose of its own rule: a timer the operator took over stays his until a cue fires or the
// current timer changes.
void TimecodeChase::connectStream() {
    // Off, the readings reach nothing of ours: the ingestor drops them when nobody else listens.
    disconnect(stream_);
    stream_ = {};
    lockedSender_.clear();
    lockedRate_.reset();
    previousMs_.reset();
    silence_.stop();
    holding_ = false;
    followed_.reset();
    if (enabled_) {
        stream_ = connect(&ingestor_, &TimeCodeIngestor::timeCodeStream, this, &TimecodeChase::onReading);
        showWaiting();
    } else {
        setStatus(QString(), false);
    }
}

void TimecodeChase::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    // A failed save is logged and no more: the new setting still applies for this run.
    try {
        if (preferences_) preferences_->setBool(kEnabledKey, on);
    } catch (const std::exception& e) {
        log("Suivi du timecode: sauvegarde impossible: " + QString::fromUtf8(e.what()));
    }
    log(on ? QStringLiteral("Suivi du timecode activé (%1%2)")
                 .arg(protocolName(source_.protocol), source_.sender.isEmpty() ? QString() : ", " + source_.sender)
           : QStringLiteral("Suivi du timecode désactivé"));
    // Before the signal, so that a slot that reads the status text finds the one for the new
    // setting.
    connectStream();
    emit settingsChanged();
}

void TimecodeChase::setSource(const Source& source) {
    Source next = source;
    // Normalised before the comparison: a sender that differs only by outer spaces is the same
    // source and does not interrupt the stream being followed.
    next.sender = next.sender.trimmed().left(200);
    if (next == source_) return;
    source_ = next;
    try {
        if (preferences_) {
            preferences_->setString(kProtocolKey, protocolKey(source_.protocol));
            preferences_->setString(kSenderKey, source_.sender);
        }
    } catch (const std::exception& e) {
        log("Suivi du timecode: sauvegarde impossible: " + QString::fromUtf8(e.what()));
    }
    connectStream();
    emit settingsChanged();
}

// Filters a reading and, when no stream is locked, locks the one it belongs to; a call can
// therefore change state even though it reads like a test.
bool TimecodeChase::accepts(const TimeCodeSignal& reading) {
    if (reading.type() != source_.protocol) return false;
    const QString sender = reading.sender().isEmpty() ? reading.source() : reading.sender();
    if (!source_.sender.isEmpty() && sender != source_.sender && !sender.contains(u'(' + source_.sender + u')') &&
        !sender.startsWith(source_.sender + u':'))
        return false;
    // One stream at a time: another sender, or the same one at another rate, waits until this one is silent.
    if (lockedSender_.isEmpty()) {
        lockedSender_ = sender;
        lockedRate_ = reading.frameRate();
        framesPerSecond_ = nominalFramesPerSecond(reading.frameRate());
        // The first reading of a stream has nothing to be measured from, so it crosses no cue.
        previousMs_.reset();
    }
    return sender == lockedSender_ && reading.frameRate() == lockedRate_;
}

void TimecodeChase::onReading(const TimeCodeSignal& reading) {
    if (!enabled_ || !accepts(reading)) return;
    const auto label = labelOf(reading);
    // Frame 27 does not exist at 25 frames a second. Such readings leave before the silence timer
    // is restarted, so they do not keep a stream alive.
    if (!label || label->frames >= framesPerSecond_) return;
    const int64_t nowMs = timecodeLabelMs(*label, framesPerSecond_);
    const int64_t receivedAtMs = reading.timestampUs() / 1000;
    silence_.start(kHoldAfterMs);

    if (previousMs_) {
        const int64_t step = dialDifference(*previousMs_, nowMs);
        // Forward by a small step only: a locate, forward or back, crosses nothing.
        if (step > 0 && step <= kCueWindowMs) {
            const Cuevane* crossed = nullptr;
            int64_t crossedAt = -1;
            for (const Cuevane& t : room_.state().timers()) {
                if (!t.timecodeCue()) continue;
                // Measured from the previous reading, like step, so midnight needs no special
                // case. At 25 frames a second, going from 10:00:00:00 to 10:00:00:02 is a step of
                // 80 ms: a cue at 10:00:00:01 lies at 40 and is crossed; one at 10:00:00:00 lies
                // at 0 and is not, so a cue met exactly does not count again on the next reading.
                const int64_t offset = dialDifference(*previousMs_, timecodeLabelMs(*t.timecodeCue(), framesPerSecond_));
                // After the previous reading, at or before this one; of several, the last one passed.
                if (offset > 0 && offset <= step && offset > crossedAt) {
                    // For two timers with the same cue the strict comparison keeps the first in
                    // the list.
                    crossed = &t;
                    crossedAt = offset;
                }
            }
            // Holds back only a repeat of the same timer; a different one may start at once. The
            // last condition covers a clock set back: the difference would be negative and block
            // the cue until the old time was reached again.
            if (crossed && !(crossed->id() == lastFiredId_ && receivedAtMs - lastFiredAtMs_ < kRefireAfterMs &&
                             receivedAtMs >= lastFiredAtMs_))
                fireCue(*crossed, nowMs, receivedAtMs, reading);
        }
    }
    // Also after a jump, so that the next step is measured from the new place.
    previousMs_ = nowMs;
    follow(nowMs, receivedAtMs);
    // The first eight characters are hh:mm:ss. Without the frames the text stays the same for a
    // whole second, and setStatus signals nothing for the readings in between.
    setStatus(QStringLiteral("Suivi du timecode · %1 · %2").arg(protocolName(source_.protocol), reading.tc().left(8)), false);
}

void TimecodeChase::fireCue(const Cuevane& timer, int64_t readingMs, int64_t receivedAtMs, const TimeCodeSignal& reading) {
    // A timer without an end label loses what the reading is past the cue: 300,000 ms started 80
    // ms late has 299,920 left. With an end label the distance from the reading to that end counts
    // instead, and an end already behind gives zero.
    const int64_t elapsed =
        std::max<int64_t>(0, dialDifference(timecodeLabelMs(*timer.timecodeCue(), framesPerSecond_), readingMs));
    const int64_t remaining = timer.timecodeEnd()
                                  ? dialDifference(readingMs, timecodeLabelMs(*timer.timecodeEnd(), framesPerSecond_))
                                  : timer.durationMs() - elapsed;
    // A start by cue hands the countdown back to the readings, even for a timer the operator had
    // taken over.
    overridden_.reset();
    lastFiredId_ = timer.id();
    lastFiredAtMs_ = receivedAtMs;
    // Anchored to the time of the reading, not to now, so that a delay in its delivery does not
    // shift the countdown.
    apply(timer.id(), TransportState(true, receivedAtMs, std::max<int64_t>(0, remaining)));
    logBudget_.log(QStringLiteral("Suivi du timecode: départ de « %1 » au timecode %2 (%3, %4, lu %5)")
                       .arg(timer.title(), formatTimecodeLabel(*timer.timecodeCue()), protocolName(reading.type()),
                            reading.source(), reading.tc()));
}

void TimecodeChase::follow(int64_t readingMs, int64_t receivedAtMs) {
    const Cuevane* current = room_.state().currentTimer();
    if (!current || !current->timecodeEnd() || overridden_ == current->id()) {
        // With nothing followed, silence leaves the transport alone and an operator's action is
        // not taken for a takeover.
        followed_.reset();
        return;
    }
    followed_ = current->id();
    holding_ = false;
    const int64_t remaining =
        std::max<int64_t>(0, dialDifference(readingMs, timecodeLabelMs(*current->timecodeEnd(), framesPerSecond_)));
    const TransportState& t = room_.state().transport();
    // A running countdown that agrees with the playback within a frame and a half is left alone: nothing
    // is committed (nor sent to the viewers) while the playback simply runs.
    const int64_t tolerance = std::max<int64_t>(60, 1500 / framesPerSecond_);
    // A stopped countdown skips this test and the next, so after a hold the first usable reading
    // sets it running again.
    if (t.running() && std::llabs(t.remainingAt(receivedAtMs) - remaining) <= tolerance) return;
    // A running countdown is corrected at most every kFollowIntervalMs; the next reading corrects it then.
    if (t.running() && receivedAtMs - lastFollowAtMs_ < kFollowIntervalMs && receivedAtMs >= lastFollowAtMs_) return;
    lastFollowAtMs_ = receivedAtMs;
    apply(current->id(), TransportState(true, receivedAtMs, remaining));
}

void TimecodeChase::onSilence() {
    if (!holding_) {
        // The playback stopped: a countdown to a timecode holds where the last reading put it.
        holding_ = true;
        const Cuevane* current = room_.state().currentTimer();
        if (followed_ && current && current->id() == *followed_ && previousMs_ && room_.state().transport().running()) {
            // Taken from the last reading, not from the countdown, which ran on while the silence
            // was being noticed: the hold takes that time back.
            const int64_t remaining =
                std::max<int64_t>(0, dialDifference(*previousMs_, timecodeLabelMs(*current->timecodeEnd(), framesPerSecond_)));
            apply(*followed_, TransportState(false, std::nullopt, remaining));
        }
        // kLostAfterMs counts from the last reading and kHoldAfterMs of it has passed: 1000 − 300
        // leaves 700 ms.
        silence_.start(kLostAfterMs - kHoldAfterMs);
        return;
    }
    // Silent long enough to be lost: the next stream (maybe another sender) is taken afresh.
    lockedSender_.clear();
    lockedRate_.reset();
    previousMs_.reset();
    setStatus(QStringLiteral("Timecode perdu"), true);
    logBudget_.log(QStringLiteral("Suivi du timecode: plus de lecture depuis %1 s, timecode perdu").arg(kLostAfterMs / 1000));
}

// The flag works only for commits announced while restoreTransport runs; one announced later would
// look like the operator's and end the chase.
void TimecodeChase::apply(const QString& id, const TransportState& transport) {
    applying_ = true;
    room_.restoreTransport(id, transport);
    applying_ = false;
}

void TimecodeChase::onCommitted(const RoomStatePtr& previous, const RoomStatePtr& next) {
    if (applying_ || !previous || !next) return;
    if (previous->currentId() != next->currentId()) {
        // The takeover belonged to the timer that was current; if it becomes current again, the
        // readings may drive it again.
        overridden_.reset();
        return;
    }
    // The operator's own action on the countdown that follows the playback wins, and ends the chase for it.
    if (followed_ && next->currentId() == followed_ &&
        !(previous->transport().running() == next->transport().running() &&
          previous->transport().startedAt() == next->transport().startedAt() &&
          previous->transport().remainingMs() == next->transport().remainingMs())) {
        // Reached only when the running state, the start or the remaining time changed. A commit
        // that leaves all three alone, such as a new title, does not end the chase.
        overridden_ = followed_;
        followed_.reset();
        if (const Cuevane* t = next->currentTimer())
            logBudget_.log(QStringLiteral("Suivi du timecode: « %1 » repris en main par l'opérateur").arg(t->title()));
    }
}

void TimecodeChase::showWaiting() {
    const quint16 port = source_.protocol == TimeCodeType::artnet      ? TimeCodeIngestor::kArtNetPort
                         : source_.protocol == TimeCodeType::proDjLink ? TimeCodeIngestor::kProDjLinkPort
                                                                       : TimeCodeIngestor::kRtpMidiPort;
    // Tested first: with listening stopped no port is open, and the message about the protocol
    // would send the user to the wrong setting.
    if (!ingestor_.isListening())
        setStatus(QStringLiteral("Suivi du timecode : l'écoute est arrêtée, démarrez-la dans le panneau Timecode"), true);
    else if (!ingestor_.openPorts().contains(port))
        setStatus(QStringLiteral("Suivi du timecode : %1 n'est pas écouté, activez-le dans le panneau Timecode")
                      .arg(protocolName(source_.protocol)),
                  true);
    else setStatus(QStringLiteral("Suivi du timecode : en attente de %1").arg(protocolName(source_.protocol)), false);
}

void TimecodeChase::setStatus(const QString& text, bool lost) {
    if (text == status_ && lost == lost_) return;
    status_ = text;
    lost_ = lost;
    emit statusChanged();
}

// The chase keeps references to the ingestor and the room, so both must outlive it. Nothing is
// left to do on disposal, since Qt drops the connections with the object.
const Provider<TimecodeChase> timecodeChaseProvider{[](ProviderContainer& c) {
                                                        return std::make_unique<TimecodeChase>(c.read(timeCodeIngestorProvider),
                                                                                               c.read(roomStateProvider),
                                                                                               &c.platform().get<Preferences>());
                                                    },
                                                    [](TimecodeChase&) {}};

}  // namespace cuevane
