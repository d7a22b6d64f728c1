#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace cuevane {

// Who writes the show on the broker, and when a standby takes over: the rules alone, with no socket and
// no timer. The link tells it what it heard and when (milliseconds on one steady clock); it answers what to
// do, and when it wants to be asked again (nextDeadline()).
//
// Writer: once connected it checks its name (the broker's answer to a probe comes after every retained
// message): a retained state of a higher term from another post makes it follow that post; another post
// online under the show's name keeps it off the broker; otherwise it publishes. While publishing, a state
// of another post with a higher term, or the same term and a name that sorts first, makes it follow; a
// state of a lower term (a post that wrote before and was cut off) is written over with the show.
//
// Follower: the writer is gone only when the broker says so (its will, "online" false), or when nothing
// came from it for kSilenceMs and this post then proves its own path to the broker works (a probe that the
// broker acknowledges within kPathCheckMs). A standby cut off itself proves nothing and never takes over by
// itself. With automatic takeover on, the standby takes over after the chosen delay once the writer is
// gone, unless the writer speaks again first. Taking over writes with the next term. States of a term lower
// than one already heard are never followed.
//
// Terms saturate at the largest value, and a term more than kMaxTermJump above every term known is refused.
class StandbyRoles {
public:
    enum class Role { writer, follower };
    enum class Step {
        none,
        publish,  // the name is ours: publish the show
        nameTaken,  // another post is online under the show's name: stay off the broker
        stepDown,  // another post writes with a newer term: keep a copy and follow it (writer())
        takeOver,  // write the show from now on, with term()
        follow,  // follower: show this state
        republish,  // writer: a state of a lower term was published: publish the show over it
        refused,  // a term that jumps absurdly: ignored
        checkPath,  // follower: the writer is silent; send a probe and tell probed() when the broker answers
        silent,  // follower: the writer silent, our path to the broker proven: it is taken for gone
        cutOff,  // follower: the writer silent and our own probe unanswered: we are the one cut off
        sayOnline,  // writer: the will of one of its earlier connections said offline: say online again
    };
    // A writer with a standby says it is alive every second; a standby that hears nothing for 3 s while it is
    // itself connected checks its own path (a pulled cable, which the keep-alive reveals only after 7.5 s).
    static constexpr int64_t kSilenceMs = 3000;
    static constexpr int64_t kPathCheckMs = 1000;
    static constexpr uint64_t kMaxTermJump = 1000;
    // A will found retained at a (re)connection tells of the past: the writer may be reconnecting right now
    // (the broker's own machine was cut off, and both posts with it). A writer tries again at most every 5 s,
    // each attempt bounded to 3 s: the standby gives it several of those, with a wide margin, before it takes
    // over by itself.
    static constexpr int64_t kRetainedOfflineGraceMs = 35000;

    StandbyRoles(QString station, Role role, uint64_t term);

    void setStation(const QString& station) { station_ = station; }
    void setAutoTakeover(bool on, int64_t delayMs);
    // The operator's choice of role; a writer that becomes a standby follows whoever writes.
    void setRole(Role role);

    Role role() const { return role_; }
    uint64_t term() const { return term_; }
    bool publishing() const { return publishing_; }
    // Following: the writer's name as it signs its states (empty before the first one) and its state.
    const QString& writer() const { return writer_; }
    std::optional<bool> writerOnline() const { return writerOnline_; }
    // Following, the writer gone: since when.
    int64_t offlineSinceMs() const { return offlineSinceMs_; }
    // Following: this post could not reach the broker when it last tried (its own probe unanswered).
    bool cutOff() const { return cutOff_; }

    // A new connection is being made: what the last one heard no longer holds.
    void restarted();
    // This post's own connection to the broker.
    void connected();
    void disconnected();
    // The broker acknowledged a probe: for a writer, after every retained message of the subscriptions; for
    // a follower, the proof that its path works.
    Step probed(int64_t nowMs);
    // A state signed by `writer` with `term`.
    Step heardState(const QString& writer, uint64_t term, bool retained, int64_t nowMs);
    // "online" of the show: true, or false (the writer's will, or its orderly end); retained: found kept by the
    // broker when this post connected, rather than sent while it was connected.
    Step heardOnline(bool online, int64_t nowMs, bool retained = false);
    // The writer's heartbeat.
    Step heardHeartbeat(int64_t nowMs);
    // The time has come for a deadline: the writer's silence, the probe's answer, the takeover's delay.
    Step tick(int64_t nowMs);
    // When tick() must be called next; none while nothing is waited for.
    std::optional<int64_t> nextDeadline() const;
    // The operator's "Prendre la main", or the automatic one: the next term, from now on a writer.
    Step takeOver();

private:
    bool absurd(uint64_t term) const;
    void writerHeard(int64_t nowMs);

    QString station_;
    Role role_;
    uint64_t term_;
    bool autoTakeover_ = false;
    int64_t takeoverDelayMs_ = 2000;
    bool connected_ = false;
    // Writer.
    bool publishing_ = false;
    bool takingOver_ = false;
    bool othersOnline_ = false;
    QString retainedWriter_;  // the writer and term of the retained state seen before the probe's answer
    uint64_t retainedTerm_ = 0;
    // Follower.
    QString writer_;
    uint64_t writerTerm_ = 0;
    std::optional<bool> writerOnline_;
    int64_t offlineSinceMs_ = 0;
    bool cutOff_ = false;
    std::optional<int64_t> silenceAt_;
    std::optional<int64_t> pathCheckUntil_;
    std::optional<int64_t> takeoverAt_;
};

}  // namespace cuevane
