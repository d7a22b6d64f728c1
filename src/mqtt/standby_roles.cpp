#include "mqtt/standby_roles.h"

#include <algorithm>

namespace cuevane {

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
    takeoverAt_.reset();
}

void StandbyRoles::connected() {
    connected_ = true;
    // A writer checks its name again: what the broker keeps is heard before the probe's answer.
    othersOnline_ = false;
    retainedWriter_.clear();
    retainedTerm_ = 0;
}

void StandbyRoles::disconnected() {
    connected_ = publishing_ = false;
    silenceAt_.reset();  // cut off ourselves, we cannot tell whether the writer is there
}

StandbyRoles::Step StandbyRoles::probed() {
    if (!connected_ || publishing_ || role_ != Role::writer) return Step::none;
    if (!takingOver_ && retainedTerm_ > term_ && retainedWriter_ != station_) {
        writer_ = retainedWriter_;
        setRole(Role::follower);
        return Step::stepDown;
    }
    // Off the broker until the name is free: our will would otherwise say "false" for the other one.
    if (!takingOver_ && othersOnline_ && retainedWriter_ != station_) return Step::nameTaken;
    takingOver_ = false;
    publishing_ = true;
    return Step::publish;
}

StandbyRoles::Step StandbyRoles::heardState(const QString& writer, uint64_t term, bool, int64_t nowMs) {
    if (role_ == Role::follower) {
        if (!writer.isEmpty()) writer_ = writer;
        writerTerm_ = std::max(writerTerm_, term);
        if (silenceAt_) silenceAt_ = nowMs + kSilenceMs;
        return Step::follow;
    }
    if (writer.isEmpty() || writer == station_) return Step::none;
    if (!publishing_) {
        // Before the probe's answer: what the broker kept.
        if (term > retainedTerm_) {
            retainedTerm_ = term;
            retainedWriter_ = writer;
        }
        return Step::none;
    }
    // Two writers: the higher term writes; on a tie, the name that sorts first.
    if (term > term_ || (term == term_ && writer < station_)) {
        writer_ = writer;
        setRole(Role::follower);
        return Step::stepDown;
    }
    return Step::none;
}

StandbyRoles::Step StandbyRoles::heardOnline(bool online, int64_t nowMs) {
    if (role_ == Role::writer) {
        othersOnline_ = online;
        return Step::none;
    }
    if (writerOnline_ == online) return Step::none;
    writerOnline_ = online;
    if (online) {
        takeoverAt_.reset();
    } else {
        offlineSinceMs_ = nowMs;
        if (autoTakeover_) takeoverAt_ = nowMs + takeoverDelayMs_;
    }
    return Step::none;
}

StandbyRoles::Step StandbyRoles::heardHeartbeat(int64_t nowMs) {
    if (role_ != Role::follower) return Step::none;
    silenceAt_ = nowMs + kSilenceMs;
    if (writerOnline_ == false) heardOnline(true, nowMs);
    return Step::none;
}

std::optional<int64_t> StandbyRoles::nextDeadline() const {
    std::optional<int64_t> next = takeoverAt_;
    if (silenceAt_ && (!next || *silenceAt_ < *next)) next = silenceAt_;
    return next;
}

StandbyRoles::Step StandbyRoles::tick(int64_t nowMs) {
    if (silenceAt_ && nowMs >= *silenceAt_) {
        silenceAt_.reset();
        if (role_ == Role::follower && connected_) return writerGone(nowMs);
    }
    if (takeoverAt_ && nowMs >= *takeoverAt_) {
        takeoverAt_.reset();
        if (role_ == Role::follower && writerOnline_ == false) return takeOver();
    }
    return Step::none;
}

StandbyRoles::Step StandbyRoles::writerGone(int64_t nowMs) {
    heardOnline(false, nowMs);
    return Step::silent;
}

StandbyRoles::Step StandbyRoles::takeOver() {
    if (role_ != Role::follower) return Step::none;
    term_ = std::max(term_, writerTerm_) + 1;
    takingOver_ = true;
    setRole(Role::writer);
    publishing_ = false;
    return Step::takeOver;
}

}  // namespace cuevane
