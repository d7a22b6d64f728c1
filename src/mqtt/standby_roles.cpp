#include "mqtt/standby_roles.h"

#include "core/support/saturating.h"

#include <algorithm>
#include <limits>

namespace cuevane {

namespace {
uint64_t nextTerm(uint64_t term) { return term == std::numeric_limits<uint64_t>::max() ? term : term + 1; }
}  // namespace

StandbyRoles::StandbyRoles(QString station, Role role, uint64_t term)
    : station_(std::move(station)), role_(role), term_(std::max<uint64_t>(term, 1)) {}

void StandbyRoles::setAutoTakeover(bool on, int64_t delayMs) {
    autoTakeover_ = on;
    takeoverDelayMs_ = delayMs;
    if (!on) takeoverAt_.reset();
}

void StandbyRoles::setRole(Role role) {
    role_ = role;
    if (role_ == Role::writer) {
        takeoverAt_.reset();
        silenceAt_.reset();
        pathCheckUntil_.reset();
        cutOff_ = false;
    } else {
        publishing_ = false;
    }
}

void StandbyRoles::restarted() {
    connected_ = publishing_ = othersOnline_ = false;
    retainedWriter_.clear();
    retainedTerm_ = 0;
    writerOnline_.reset();
    silenceAt_.reset();
    pathCheckUntil_.reset();
    takeoverAt_.reset();
}

void StandbyRoles::connected() {
    connected_ = true;
    cutOff_ = false;
    // A writer checks its name again: what the broker keeps is heard before the probe's answer.
    othersOnline_ = false;
    retainedWriter_.clear();
    retainedTerm_ = 0;
}

void StandbyRoles::disconnected() {
    connected_ = publishing_ = false;
    // Cut off ourselves: we cannot tell whether the writer is there.
    silenceAt_.reset();
    pathCheckUntil_.reset();
    if (role_ == Role::follower) cutOff_ = true;
}

bool StandbyRoles::absurd(uint64_t term) const {
    const uint64_t known = std::max({term_, writerTerm_, retainedTerm_});
    return term > known && term - known > kMaxTermJump;
}

StandbyRoles::Step StandbyRoles::probed(int64_t nowMs) {
    if (role_ == Role::follower) {
        if (!pathCheckUntil_ || !connected_) return Step::none;
        const bool inTime = nowMs <= *pathCheckUntil_;
        pathCheckUntil_.reset();
        if (!inTime) return Step::none;  // its deadline already said we were cut off
        cutOff_ = false;
        heardOnline(false, nowMs);
        return Step::silent;
    }
    if (!connected_ || publishing_) return Step::none;
    if (!takingOver_ && retainedTerm_ > term_ && retainedWriter_ != station_) {
        writer_ = retainedWriter_;
        writerTerm_ = retainedTerm_;
        setRole(Role::follower);
        return Step::stepDown;
    }
    // Off the broker until the name is free: our will would otherwise say "false" for the other one.
    if (!takingOver_ && othersOnline_ && retainedWriter_ != station_) return Step::nameTaken;
    takingOver_ = false;
    publishing_ = true;
    return Step::publish;
}

void StandbyRoles::writerHeard(int64_t nowMs) {
    cutOff_ = false;
    pathCheckUntil_.reset();
    if (silenceAt_) silenceAt_ = nowMs + kSilenceMs;
}

StandbyRoles::Step StandbyRoles::heardState(const QString& writer, uint64_t term, bool, int64_t nowMs) {
    if (absurd(term)) return Step::refused;
    if (role_ == Role::follower) {
        // A post cut off while it wrote, heard again after a takeover: never followed.
        if (term < writerTerm_) return Step::none;
        if (!writer.isEmpty()) writer_ = writer;
        writerTerm_ = term;
        writerHeard(nowMs);
        return Step::follow;
    }
    if (writer.isEmpty()) return Step::none;
    if (!publishing_) {
        // Before the probe's answer: what the broker kept, our own included (back from a cut, the broker may
        // not yet know that our last session is gone, and still says us online).
        if (term > retainedTerm_ || (term == retainedTerm_ && writer == station_)) {
            retainedTerm_ = term;
            retainedWriter_ = writer;
        }
        return Step::none;
    }
    if (writer == station_) return Step::none;
    // Two writers: the higher term writes; on a tie, the name that sorts first.
    if (term > term_ || (term == term_ && writer < station_)) {
        writer_ = writer;
        writerTerm_ = term;
        setRole(Role::follower);
        return Step::stepDown;
    }
    return Step::republish;
}

StandbyRoles::Step StandbyRoles::heardOnline(bool online, int64_t nowMs, bool retained) {
    if (role_ == Role::writer) {
        othersOnline_ = online;
        // The broker gives up on a connection of ours only after 1.5 keep-alives: when we are back before
        // that, its will comes while the new connection publishes, and would tell the standby we are gone.
        return !online && publishing_ ? Step::sayOnline : Step::none;
    }
    if (online) writerHeard(nowMs);
    if (writerOnline_ == online) return Step::none;
    writerOnline_ = online;
    if (online) {
        takeoverAt_.reset();
    } else {
        offlineSinceMs_ = nowMs;
        if (autoTakeover_)
            takeoverAt_ = satAdd(nowMs, retained ? std::max(takeoverDelayMs_, kRetainedOfflineGraceMs) : takeoverDelayMs_);
    }
    return Step::none;
}

StandbyRoles::Step StandbyRoles::heardHeartbeat(int64_t nowMs) {
    if (role_ != Role::follower) return Step::none;
    writerHeard(nowMs);
    silenceAt_ = nowMs + kSilenceMs;
    if (writerOnline_ == false) heardOnline(true, nowMs);
    return Step::none;
}

std::optional<int64_t> StandbyRoles::nextDeadline() const {
    std::optional<int64_t> next;
    for (const auto& at : {takeoverAt_, silenceAt_, pathCheckUntil_})
        if (at && (!next || *at < *next)) next = at;
    return next;
}

StandbyRoles::Step StandbyRoles::tick(int64_t nowMs) {
    if (pathCheckUntil_ && nowMs >= *pathCheckUntil_) {
        pathCheckUntil_.reset();
        if (role_ != Role::follower) return Step::none;
        // Our own probe went unanswered: it is us who cannot see the writer. Look again later.
        cutOff_ = true;
        silenceAt_ = nowMs + kSilenceMs;
        return Step::cutOff;
    }
    if (silenceAt_ && nowMs >= *silenceAt_) {
        silenceAt_.reset();
        if (role_ != Role::follower || !connected_ || writerOnline_ == false) return Step::none;
        pathCheckUntil_ = nowMs + kPathCheckMs;
        return Step::checkPath;
    }
    if (takeoverAt_ && nowMs >= *takeoverAt_) {
        takeoverAt_.reset();
        if (role_ == Role::follower && writerOnline_ == false) return takeOver();
    }
    return Step::none;
}

StandbyRoles::Step StandbyRoles::takeOver() {
    if (role_ != Role::follower) return Step::none;
    term_ = nextTerm(std::max(term_, writerTerm_));
    takingOver_ = true;
    setRole(Role::writer);
    publishing_ = false;
    return Step::takeOver;
}

}  // namespace cuevane
