#include "providers/room_state_provider.h"
#include "support/json.h"

#include "platform/platform_registry.h"
#include "platform/standard_directories.h"
#include "services/background_timer.h"
#include "services/storage/storage_service.h"
#include "support/limits.h"
#include "support/log.h"
#include "support/saturating.h"
#include "support/time_of_day.h"

#include <tuple>

#include <QPointer>
#include <algorithm>
#include <limits>

namespace cuevane {

RoomStateNotifier::RoomStateNotifier(const StorageService& storage, const Clock& clock, QObject* parent)
    : QObject(parent),
      storage_(storage),
      clock_(clock),
      state_(std::make_shared<const RoomState>(RoomState::initial(clock.nowMs()))) {
    waitTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, &RoomStateNotifier::_startIfDue);
    // The files are read after construction returns, so that observers connected now see them arrive.
    QMetaObject::invokeMethod(this, [this] { _loadTimers(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [this] { _loadSettings(); }, Qt::QueuedConnection);
    _startAutoAdvanceTimer();
}

RoomStateNotifier::~RoomStateNotifier() {
    if (alive_) dispose();
}

void RoomStateNotifier::_setState(const RoomState& next) {
    if (following_ && !followCommit_) return;  // a standby's show is the followed one
    RoomStatePtr previous = state_;
    // A wait for a fixed start ends with any start, and with any other current timer.
    if (next.startsAt() && (next.transport().running() || next.currentId() != waitingId_)) {
        waitTimer_.stop();
        waitingId_.clear();
        state_ = std::make_shared<const RoomState>(next.copyWith({.startsAt = std::optional<int64_t>()}));
    } else {
        state_ = std::make_shared<const RoomState>(next);
    }
    emit committed(previous, state_);
    emit changed(previous, state_);
}

void RoomStateNotifier::setFollowing(bool following) {
    if (following == following_) return;
    following_ = following;
    log(following ? QStringLiteral("Poste de secours: le show suit l'autre poste, les commandes sont verrouillées")
                  : QStringLiteral("Ce poste commande le show"));
    emit followingChanged(following);
}

void RoomStateNotifier::follow(const RoomState& state) {
    if (!following_ || !alive_) return;
    auto settingsOf = [](const RoomState& s) {
        return std::make_tuple(s.autoAdvance(), s.blackout(), s.customization()->toJson(), s.countOvertime(), s.plannedStart());
    };
    // The follower hands the very same list while the rundown does not change.
    const bool timersChanged = !state.timers().isSharedWith(state_->timers());
    const bool settingsChanged = settingsOf(state) != settingsOf(*state_);
    followCommit_ = true;
    _setState(state.copyWith({.utcNow = clock_.nowMs()}));
    followCommit_ = false;
    if (timersChanged) _saveTimers();
    if (settingsChanged) _saveSettings();
}

void RoomStateNotifier::_updateState(const RoomState& next) {
    const int64_t now = clock_.nowMs();
    TransportState transport = next.transport();
    if (transport.running() && transport.startedAt()) {
        // Counting overtime, the countdown keeps its place below zero; otherwise it stops at 0.
        transport = TransportState(true, now,
                                   next.countOvertime() ? transport.signedRemainingAt(now)
                                                        : remainingSince(transport.remainingMs(), *transport.startedAt(), now));
    }
    _setState(next.copyWith({.transport = transport, .utcNow = now}));
}

void RoomStateNotifier::_loadTimers() {
    if (!alive_) return;
    TimerList timers = storage_.loadTimers();
    _setState(state_->copyWith({.timers = std::move(timers), .utcNow = clock_.nowMs()}));
}

void RoomStateNotifier::_loadSettings() {
    if (!alive_) return;
    const Json settings = storage_.loadSettings();
    if (settings.empty()) return;
    // Each value that reads is applied; one of the wrong type keeps its default, and the file is copied
    // aside before the next change of the settings overwrites what could not be read.
    QStringList errors;
    auto readSwitch = [&](const char* key) -> bool {
        try {
            return readBool(settings, key).value_or(false);
        } catch (const std::exception& e) {
            errors << QString::fromUtf8(e.what());
            return false;
        }
    };
    const bool autoAdvance = readSwitch("auto_advance");
    const bool blackout = readSwitch("blackout");
    const bool countOvertime = readSwitch("count_overtime");
    std::optional<TimeOfDay> plannedStart;
    try {
        if (const auto text = readString(settings, "planned_start")) {
            plannedStart = parseTimeOfDay(*text);
            if (!plannedStart) errors << QStringLiteral("champ \"planned_start\": heure HH:MM attendue");
        }
    } catch (const std::exception& e) {
        errors << QString::fromUtf8(e.what());
    }
    _setState(state_->copyWith({.autoAdvance = autoAdvance, .blackout = blackout, .countOvertime = countOvertime,
                                .plannedStart = plannedStart}));
    if (settings.contains("customization")) {
        auto customization = std::make_shared<const ViewerCustomization>(
            ViewerCustomization::readLenient(settings["customization"], errors));
        _setState(state_->copyWith({.customization = std::move(customization)}));
    }
    if (errors.isEmpty()) return;
    const QString copy = storage_.keepSettingsCopy();
    log("Erreur lors de l'application des paramètres: " + errors.join(QStringLiteral("; ")) +
        (copy.isEmpty() ? QStringLiteral(" (copie de sauvegarde impossible)")
                        : " (fichier illisible conservé: " + copy + ")"));
}

bool RoomStateNotifier::_saveTimers() {
    try {
        storage_.saveTimers(state_->timers());
        return true;
    } catch (const std::exception& e) {
        emit saveFailed("Erreur lors de la sauvegarde des timers: " + QString::fromUtf8(e.what()));
        return false;
    }
}

void RoomStateNotifier::_saveSettings() {
    Json settings = Json::object();
    settings["auto_advance"] = state_->autoAdvance();
    settings["blackout"] = state_->blackout();
    settings["customization"] = state_->customization()->toJson();
    // Only when in use: settings without them are written as they always were.
    if (state_->countOvertime()) settings["count_overtime"] = true;
    if (state_->plannedStart()) settings["planned_start"] = formatTimeOfDay(*state_->plannedStart()).toStdString();
    try {
        storage_.saveSettings(settings);
    } catch (const std::exception& e) {
        emit saveFailed("Erreur lors de la sauvegarde des paramètres: " + QString::fromUtf8(e.what()));
    }
}

void RoomStateNotifier::start() {
    // Re-anchoring a running transport at its old remaining time would set the countdown back.
    if (!state_->currentId() || state_->transport().running()) return;
    const int64_t now = clock_.nowMs();
    TransportState t = state_->transport().copyWith({.running = true, .startedAt = now});
    // A countdown to a time of day counts what is left until then, whenever it starts.
    if (const Cuevane* current = state_->currentTimer(); current && current->endAt())
        t = TransportState(true, now, initialRemaining(*current, now, true));
    _updateState(state_->copyWith({.transport = t}));
}

int64_t RoomStateNotifier::initialRemaining(const Cuevane& timer, int64_t now, bool starting) const {
    if (!timer.endAt()) return timer.durationMs();
    // A time already passed ends the timer at once; started with overtime counted, it counts from that time.
    const int64_t left = satSub(nearestTimeOfDay(*timer.endAt(), now), now);
    return left >= 0 || (starting && state_->countOvertime()) ? left : 0;
}

void RoomStateNotifier::pause() {
    const TransportState& t = state_->transport();
    if (!t.running()) return;
    const int64_t now = clock_.nowMs();
    _updateState(state_->copyWith({.transport = t.copyWith({.running = false, .remainingMs = state_->remainingAt(now)})}));
}

void RoomStateNotifier::reset() {
    const Cuevane* current = state_->currentTimer();
    if (!current) return;
    _updateState(state_->copyWith({.transport = TransportState(false, std::nullopt, initialRemaining(*current, clock_.nowMs()))}));
}

void RoomStateNotifier::selectTimer(const QString& id) {
    const int index = state_->indexOf(id);
    if (index < 0) return;
    const int64_t duration = initialRemaining(state_->timers()[index], clock_.nowMs());
    _updateState(state_->copyWith({.currentId = std::optional<QString>(id),
                                   .transport = TransportState(false, std::nullopt, duration)}));
}

void RoomStateNotifier::_advanceWithFollowUp(int targetIndex) {
    const bool wasRunning = state_->transport().running();
    const Cuevane target = state_->timers()[targetIndex];
    selectTimer(target.id());
    if (state_->autoAdvance() && wasRunning && target.fixedStart()) {
        // Reached before its fixed start: it waits for its time, and the screens count down to it.
        const int64_t now = clock_.nowMs();
        const int64_t at = nearestTimeOfDay(*target.fixedStart(), now);
        if (at > now + 100) {
            waitingId_ = target.id();
            _setState(state_->copyWith({.utcNow = now, .startsAt = std::optional<int64_t>(at)}));
            waitTimer_.start(int(std::min<int64_t>(at - now, std::numeric_limits<int>::max())));
            log(QStringLiteral("« %1 » attend son début fixe à %2").arg(target.title(), formatTimeOfDay(*target.fixedStart())));
            return;
        }
    }
    if (state_->autoAdvance() && wasRunning) {
        QTimer::singleShot(100, this, [this] {
            if (alive_) start();
        });
    }
}

void RoomStateNotifier::next() {
    if (!state_->currentId() || state_->timers().isEmpty()) return;
    const int i = state_->indexOf(*state_->currentId());
    if (i < 0 || i >= state_->timers().size() - 1) return;
    _advanceWithFollowUp(i + 1);
}

void RoomStateNotifier::previous() {
    if (!state_->currentId() || state_->timers().isEmpty()) return;
    const int i = state_->indexOf(*state_->currentId());
    if (i <= 0) return;
    _advanceWithFollowUp(i - 1);
}

void RoomStateNotifier::addTime(int64_t ms) {
    log(QStringLiteral("⚠️ addTime appelé: +%1ms").arg(ms));
    const int64_t now = clock_.nowMs();
    const TransportState& t = state_->transport();
    TransportState next = t;
    // Counting overtime, time added to a timer past zero comes off the overtime first.
    const int64_t floor = state_->countOvertime() ? std::numeric_limits<int64_t>::min() : 0;
    if (t.running() && t.startedAt()) {
        next = t.copyWith({.startedAt = now, .remainingMs = std::max<int64_t>(floor, satAdd(state_->remainingAt(now), ms))});
    } else {
        next = t.copyWith({.remainingMs = std::max<int64_t>(floor, satAdd(t.remainingMs(), ms))});
    }
    _setState(state_->copyWith({.transport = next, .utcNow = now}));
}

void RoomStateNotifier::subtractTime(int64_t ms) {
    log(QStringLiteral("⚠️ subtractTime appelé: -%1ms").arg(ms));
    const int64_t now = clock_.nowMs();
    const TransportState& t = state_->transport();
    TransportState next = t;
    const int64_t floor = state_->countOvertime() ? std::numeric_limits<int64_t>::min() : 0;
    if (t.running() && t.startedAt()) {
        next = t.copyWith({.startedAt = now, .remainingMs = std::max<int64_t>(floor, satSub(state_->remainingAt(now), ms))});
    } else {
        next = t.copyWith({.remainingMs = std::max<int64_t>(floor, satSub(t.remainingMs(), ms))});
    }
    _setState(state_->copyWith({.transport = next, .utcNow = now}));
}

void RoomStateNotifier::showMessage(const QString& text, MessageColor color) {
    log(QStringLiteral("📨 showMessage appelé"));
    _setState(state_->copyWith({.message = std::make_shared<const SpeakerMessage>(text, color, true, false),
                                .utcNow = clock_.nowMs()}));
}

void RoomStateNotifier::hideMessage() {
    log(QStringLiteral("🚫 hideMessage appelé"));
    _setState(state_->copyWith({.message = state_->message()->copyWith({.visible = false}), .utcNow = clock_.nowMs()}));
}

void RoomStateNotifier::flashMessage() {
    log(QStringLiteral("⚡ flashMessage appelé"));
    _setState(state_->copyWith({.message = state_->message()->copyWith({.flash = true}), .utcNow = clock_.nowMs()}));
    QTimer::singleShot(100, this, [this] {
        if (!alive_) return;
        _setState(
            state_->copyWith({.message = state_->message()->copyWith({.flash = false}), .utcNow = clock_.nowMs()}));
    });
}

void RoomStateNotifier::setBlackout(bool value) {
    _updateState(state_->copyWith({.blackout = value}));
    _saveSettings();
}

void RoomStateNotifier::setAutoAdvance(bool value) {
    _updateState(state_->copyWith({.autoAdvance = value}));
    _saveSettings();
}

void RoomStateNotifier::setCountOvertime(bool value) {
    if (value == state_->countOvertime()) return;
    log(value ? QStringLiteral("Dépassement compté") : QStringLiteral("Dépassement non compté"));
    // Turned off past zero: the countdown goes back to 0, as it always stops there.
    _updateState(state_->copyWith({.countOvertime = value}));
    _saveSettings();
}

void RoomStateNotifier::setPlannedStart(std::optional<TimeOfDay> value) {
    if (value == state_->plannedStart()) return;
    _updateState(state_->copyWith({.plannedStart = value}));
    _saveSettings();
}

void RoomStateNotifier::updateCustomization(ViewerCustomizationPtr customization) {
    log("RoomStateProvider: Mise à jour customization = " + describeObject(customization->toJson()));
    _updateState(state_->copyWith({.customization = std::move(customization)}));
    _saveSettings();
}

bool RoomStateNotifier::addTimer(const Cuevane& timer) {
    const TimerList before = state_->timers();
    if (state_->timers().size() >= limits::kMaxTimers) {
        emit saveFailed(QStringLiteral("Erreur: le rundown compte déjà %1 timers, le maximum").arg(limits::kMaxTimers));
        return false;
    }
    TimerList timers = state_->timers();
    timers.append(timer);
    _updateState(state_->copyWith({.timers = std::move(timers)}));
    emit rundownEdited(before, QStringLiteral("ajout de « %1 »").arg(timer.title()));
    return _saveTimers();
}

bool RoomStateNotifier::appendTimers(const TimerList& added) {
    const TimerList before = state_->timers();
    if (state_->timers().size() + added.size() > limits::kMaxTimers) {
        emit saveFailed(QStringLiteral("Erreur: le rundown compterait plus de %1 timers, le maximum").arg(limits::kMaxTimers));
        return false;
    }
    TimerList timers = state_->timers();
    timers.append(added);
    _updateState(state_->copyWith({.timers = std::move(timers)}));
    emit rundownEdited(before, QStringLiteral("ajout de %1 timer(s)").arg(added.size()));
    return _saveTimers();
}

bool RoomStateNotifier::updateTimer(const Cuevane& timer) {
    const TimerList before = state_->timers();
    const int index = state_->indexOf(timer.id());
    if (index < 0) return true;
    TimerList timers = state_->timers();
    timers[index] = timer;
    _updateState(state_->copyWith({.timers = std::move(timers)}));
    emit rundownEdited(before, QStringLiteral("modification de « %1 »").arg(timer.title()));
    return _saveTimers();
}

bool RoomStateNotifier::deleteTimer(const QString& id) {
    const TimerList before = state_->timers();
    const int index = state_->indexOf(id);
    const QString title = index >= 0 ? before[index].title() : QString();
    TimerList timers;
    timers.reserve(state_->timers().size());
    for (const auto& t : state_->timers())
        if (t.id() != id) timers.append(t);
    RoomState::Changes changes{.timers = std::move(timers)};
    if (state_->currentId() == id) changes.currentId = std::optional<QString>();
    _updateState(state_->copyWith(std::move(changes)));
    emit rundownEdited(before, QStringLiteral("suppression de « %1 »").arg(title));
    return _saveTimers();
}

bool RoomStateNotifier::clearAllTimers() {
    const TimerList before = state_->timers();
    _updateState(state_->copyWith({.timers = TimerList(),
                                   .currentId = std::optional<QString>(),
                                   .transport = TransportState(false, std::nullopt, 0)}));
    emit rundownEdited(before, QStringLiteral("vidage de la liste"));
    return _saveTimers();
}

bool RoomStateNotifier::reorderTimers(int oldIndex, int newIndex) {
    const TimerList before = state_->timers();
    const int count = static_cast<int>(state_->timers().size());
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count) {
        log(QStringLiteral("reorderTimers: position hors de la liste (%1 → %2, %3 timers)").arg(oldIndex).arg(newIndex).arg(count));
        return false;
    }
    TimerList timers = state_->timers();
    Cuevane moved = timers.takeAt(oldIndex);
    timers.insert(oldIndex < newIndex ? newIndex - 1 : newIndex, std::move(moved));
    _updateState(state_->copyWith({.timers = std::move(timers)}));
    emit rundownEdited(before, QStringLiteral("déplacement d'un timer"));
    return _saveTimers();
}

bool RoomStateNotifier::replaceAllTimers(const TimerList& timers) {
    const TimerList before = state_->timers();
    std::optional<QString> first;
    int64_t remaining = 0;
    if (!timers.isEmpty()) {
        first = timers.first().id();
        remaining = timers.first().durationMs();
    }
    _updateState(state_->copyWith(
        {.timers = timers, .currentId = first, .transport = TransportState(false, std::nullopt, remaining)}));
    emit rundownEdited(before, QStringLiteral("remplacement du rundown"));
    return _saveTimers();
}

bool RoomStateNotifier::restoreTimers(const TimerList& timers) {
    RoomState::Changes changes{.timers = timers};
    if (state_->currentId() && [&] {
            for (const auto& t : timers)
                if (t.id() == *state_->currentId()) return false;
            return true;
        }())
        changes.currentId = std::optional<QString>();
    _updateState(state_->copyWith(std::move(changes)));
    return _saveTimers();
}

bool RoomStateNotifier::restoreTransport(const QString& id, const TransportState& transport) {
    if (state_->indexOf(id) < 0) return false;
    const TransportState restored = transport.running() && transport.startedAt()
                                        ? transport
                                        : TransportState(false, std::nullopt, std::max<int64_t>(0, transport.remainingMs()));
    _updateState(state_->copyWith({.currentId = id, .transport = restored}));
    return true;
}

RoomState RoomStateNotifier::getSynchronizedState() const { return state_->copyWith({.utcNow = clock_.nowMs()}); }

void RoomStateNotifier::_startAutoAdvanceTimer() {
    delete tick_;
    tick_ = new QTimer(this);
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, &RoomStateNotifier::_checkAutoAdvance);
    tick_->start();
    QPointer<RoomStateNotifier> self(this);
    BackgroundTimerService::startBackgroundTimer([self] {
        if (self && self->alive_) self->_checkAutoAdvance();
    });
}

void RoomStateNotifier::_startIfDue() {
    const RoomState& s = *state_;
    if (!alive_ || !s.startsAt() || s.currentId() != waitingId_ || s.transport().running()) return;
    if (clock_.nowMs() < *s.startsAt()) {
        waitTimer_.start(int(std::clamp<int64_t>(*s.startsAt() - clock_.nowMs(), 1, 1000)));
        return;
    }
    start();
}

void RoomStateNotifier::_checkAutoAdvance() {
    _startIfDue();
    const RoomState& s = *state_;
    if (!s.autoAdvance() || !s.transport().running() || !s.currentId()) return;
    if (s.timers().isEmpty()) return;
    const int64_t now = clock_.nowMs();
    if (s.transport().remainingAt(now) >= 1) return;
    const int i = s.indexOf(*s.currentId());
    if (i < 0 || i >= s.timers().size() - 1) return;
    next();
}

void RoomStateNotifier::dispose() {
    if (!alive_) return;
    if (tick_) tick_->stop();
    waitTimer_.stop();
    BackgroundTimerService::stopBackgroundTimer();
    alive_ = false;
    disconnect(this, nullptr, nullptr, nullptr);
}

const Provider<StorageService> storageServiceProvider{[](ProviderContainer& c) {
    return std::make_unique<StorageService>(c.platform().get<StandardDirectories>(), c.platform().clock());
}};

const Provider<RoomStateNotifier> roomStateProvider{
    [](ProviderContainer& c) {
        return std::make_unique<RoomStateNotifier>(c.read(storageServiceProvider), c.platform().clock());
    },
    [](RoomStateNotifier& n) { n.dispose(); }};

}  // namespace cuevane
