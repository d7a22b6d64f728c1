/*
 * Keeps the room's state as an immutable shared snapshot and replaces it through _setState, which
 * sends committed and then changed with the old and new ones. The setters build a copy with their
 * change; those that go through _updateState also carry a running countdown forward to the
 * present, and settings are saved once the new state is in place. While following another station,
 * _setState refuses what does not come from follow, whose writes go to a background writer. The
 * files are read by queued calls after construction, and dispose ends timers and pending writes
 * before the storage goes.
 */
#include "show/state/room_state_provider.h"
#include "core/support/json.h"

#include "core/support/limits.h"
#include "core/support/log.h"
#include "core/support/saturating.h"
#include "core/support/time_of_day.h"
#include "platform/platform_registry.h"
#include "platform/standard_directories.h"
#include "show/background_timer.h"
#include "show/storage/background_writer.h"
#include "show/storage/storage_service.h"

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
    QMetaObject::invokeMethod(
        this, [this] { _loadTimers(); }, Qt::QueuedConnection);
    // Queued calls to one object run in the order they were posted, so the timers arrive before
    // the settings.
    QMetaObject::invokeMethod(
        this, [this] { _loadSettings(); }, Qt::QueuedConnection);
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
    // What was followed is on disk before the operator's own changes are written after it.
    if (!following_ && followWrites_) followWrites_->flush();
    log(following ? QStringLiteral("Poste de secours: le show suit l'autre poste, les commandes sont verrouillées")
                  : QStringLiteral("Ce poste commande le show"));
    emit followingChanged(following);
}

// A hidden message and an empty one both give nullopt. Flash is left out, so flashing does not
// count as a change to save.
std::optional<std::pair<QString, MessageColor>> RoomStateNotifier::shownMessage(const RoomState& s) {
    if (!s.message()->visible() || s.message()->text().isEmpty()) return std::nullopt;
    return std::pair{s.message()->text(), s.message()->color()};
}

void RoomStateNotifier::follow(const RoomState& state, const QString& writer) {
    if (!following_ || !alive_) return;
    if (!writer.isEmpty()) followedWriter_ = writer;
    auto settingsOf = [](const RoomState& s) {
        // These are the six values settingsJson writes. A setting added there must be added here
        // too, or a followed change of it alone is not saved.
        return std::make_tuple(s.autoAdvance(), s.blackout(), s.customization()->toJson(), s.countOvertime(), s.plannedStart(),
                               shownMessage(s));
    };
    // The follower hands the very same list while the rundown does not change.
    const bool timersChanged = !state.timers().isSharedWith(state_->timers());
    // Both comparisons come before _setState, which replaces the state they compare with.
    const bool settingsChanged = settingsOf(state) != settingsOf(*state_);
    // Opens the check at the top of _setState for this commit.
    followCommit_ = true;
    _setState(state.copyWith({.utcNow = clock_.nowMs()}));
    followCommit_ = false;
    // Off the GUI thread and coalesced: a writer's burst of changes costs the console nothing, and the
    // disk a write every so often, the last one always.
    if (!followWrites_) {
        followWrites_ = std::make_unique<BackgroundWriter>(kFollowWriteSpacingMs);
        connect(followWrites_.get(), &BackgroundWriter::failed, this,
                [this](const QString& message) { emit saveFailed("Erreur lors de la sauvegarde du show suivi: " + message); });
    }
    // The jobs run later on another thread, so they take copies of the timers and settings and a
    // plain pointer to the storage, and read neither this nor state_.
    const StorageService* storage = &storage_;
    if (timersChanged)
        followWrites_->write(QStringLiteral("timers"), [storage, timers = state_->timers()] { storage->saveTimers(timers); });
    if (settingsChanged)
        followWrites_->write(QStringLiteral("settings"),
                             [storage, settings = settingsJson()] { storage->saveSettings(settings); });
}

// Re-anchors a running countdown at the present moment. Started at 10 000 with 60 000 ms left and
// updated at 25 000, it becomes started at 25 000 with 45 000 left. A paused transport passes
// unchanged.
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
    // The loaded list goes through _setState like any other change, so a station already following
    // by then keeps the followed timers.
    _setState(state_->copyWith({.timers = std::move(timers), .utcNow = clock_.nowMs()}));
}

void RoomStateNotifier::_loadSettings() {
    if (!alive_) return;
    const Json settings = storage_.loadSettings();
    // Nothing stored: the defaults stay, with no commit and no copy of the file.
    if (settings.empty()) return;
    // Each value that reads is applied; one of the wrong type keeps its default, and the file is copied
    // aside before the next change of the settings overwrites what could not be read.
    QStringList errors;
    auto readSwitch = [&](const char* key) -> bool {
        try {
            // A missing key is false without an error; a value of the wrong type is false with
            // one.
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
        // No key means no planned start and no error; text that does not parse leaves it empty and
        // is reported.
        if (const auto text = readString(settings, "planned_start")) {
            plannedStart = parseTimeOfDay(*text);
            if (!plannedStart) errors << QStringLiteral("champ \"planned_start\": heure HH:MM attendue");
        }
    } catch (const std::exception& e) {
        errors << QString::fromUtf8(e.what());
    }
    // The message the room saw stays on its screens after a restart, as the blackout does.
    SpeakerMessagePtr message = state_->message();
    try {
        if (settings.contains("message")) {
            const Json& m = settings["message"];
            if (!m.is_object()) throw JsonReadError("champ \"message\": objet attendu");
            const std::optional<QString> text = readString(m, "text");
            const std::optional<MessageColor> color = messageColorFromName(readString(m, "color").value_or(QString()));
            // Text and colour are taken together or not at all; otherwise the message already in
            // the state is kept.
            if (!text || text->isEmpty() || !color) throw JsonReadError("champ \"message\": texte et couleur attendus");
            message = std::make_shared<const SpeakerMessage>(*text, *color, true, false);
        }
    } catch (const std::exception& e) {
        errors << QString::fromUtf8(e.what());
    }
    _setState(state_->copyWith({.message = std::move(message),
                                .autoAdvance = autoAdvance,
                                .blackout = blackout,
                                .countOvertime = countOvertime,
                                .plannedStart = plannedStart}));
    if (settings.contains("customization")) {
        auto customization =
            std::make_shared<const ViewerCustomization>(ViewerCustomization::readLenient(settings["customization"], errors));
        _setState(state_->copyWith({.customization = std::move(customization)}));
    }
    if (errors.isEmpty()) return;
    const QString copy = storage_.keepSettingsCopy();
    log("Erreur lors de l'application des paramètres: " + errors.join(QStringLiteral("; ")) +
        (copy.isEmpty() ? QStringLiteral(" (copie de sauvegarde impossible)") : " (fichier illisible conservé: " + copy + ")"));
}

bool RoomStateNotifier::_saveTimers() {
    try {
        storage_.saveTimers(state_->timers());
        return true;
    } catch (const std::exception& e) {
        emit saveFailed("Erreur lors de la sauvegarde des timers: " + QString::fromUtf8(e.what()));
        // The edited timers stay in memory; the caller learns from false that the disk does not
        // have them.
        return false;
    }
}

// Reads state_, so a change must be committed before this is called. follow and _saveSettings both
// use it, which gives the file one layout on either station.
Json RoomStateNotifier::settingsJson() const {
    Json settings = Json::object();
    settings["auto_advance"] = state_->autoAdvance();
    settings["blackout"] = state_->blackout();
    settings["customization"] = state_->customization()->toJson();
    // Only when in use: settings without them are written as they always were.
    if (state_->countOvertime()) settings["count_overtime"] = true;
    if (state_->plannedStart()) settings["planned_start"] = formatTimeOfDay(*state_->plannedStart()).toStdString();
    // A message that is not on the screens is not written, so a restart does not bring it back.
    if (const auto shown = shownMessage(*state_)) {
        settings["message"] = Json::object();
        settings["message"]["text"] = toJson(shown->first);
        settings["message"]["color"] = messageColorName(shown->second).toStdString();
    }
    return settings;
}

void RoomStateNotifier::_saveSettings() {
    const Json settings = settingsJson();
    try {
        storage_.saveSettings(settings);
    } catch (const std::exception& e) {
        emit saveFailed("Erreur lors de la sauvegarde des paramètres: " + QString::fromUtf8(e.what()));
    }
}

void RoomStateNotifier::showMessage(const QString& text, MessageColor color) {
    log(QStringLiteral("📨 showMessage appelé"));
    const auto before = shownMessage(*state_);
    _setState(state_->copyWith(
        {.message = std::make_shared<const SpeakerMessage>(text, color, true, false), .utcNow = clock_.nowMs()}));
    // Showing the same text and colour again, or being refused as a standby, leaves the two equal
    // and writes nothing.
    if (shownMessage(*state_) != before) _saveSettings();
}

void RoomStateNotifier::hideMessage() {
    log(QStringLiteral("🚫 hideMessage appelé"));
    const auto before = shownMessage(*state_);
    _setState(state_->copyWith({.message = state_->message()->copyWith({.visible = false}), .utcNow = clock_.nowMs()}));
    if (shownMessage(*state_) != before) _saveSettings();
}

void RoomStateNotifier::flashMessage() {
    log(QStringLiteral("⚡ flashMessage appelé"));
    _setState(state_->copyWith({.message = state_->message()->copyWith({.flash = true}), .utcNow = clock_.nowMs()}));
    // After 100 ms flash is cleared on the message of that moment, so one shown in between is not
    // replaced by the old one. alive_ is tested because dispose may come before the object is
    // destroyed.
    QTimer::singleShot(100, this, [this] {
        if (!alive_) return;
        _setState(state_->copyWith({.message = state_->message()->copyWith({.flash = false}), .utcNow = clock_.nowMs()}));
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
    // Two empty values are equal, so clearing a start that is not planned writes nothing.
    if (value == state_->plannedStart()) return;
    _updateState(state_->copyWith({.plannedStart = value}));
    _saveSettings();
}

void RoomStateNotifier::updateCustomization(ViewerCustomizationPtr customization) {
    // Logged before the pointer is moved away; it must not be null, as it is dereferenced here.
    log("RoomStateProvider: Mise à jour customization = " + describeObject(customization->toJson()));
    _updateState(state_->copyWith({.customization = std::move(customization)}));
    _saveSettings();
}

// A copy stamped with the present time for the caller; state_ stays as it is and no signal goes
// out.
RoomState RoomStateNotifier::getSynchronizedState() const { return state_->copyWith({.utcNow = clock_.nowMs()}); }

void RoomStateNotifier::dispose() {
    if (!alive_) return;
    followWrites_.reset();  // waits for what was followed to be on disk
    if (tick_) tick_->stop();
    waitTimer_.stop();
    BackgroundTimerService::stopBackgroundTimer();
    // From here queued loads and a pending flash return at once.
    alive_ = false;
    disconnect(this, nullptr, nullptr, nullptr);
}

const Provider<StorageService> storageServiceProvider{[](ProviderContainer& c) {
    return std::make_unique<StorageService>(c.platform().get<StandardDirectories>(), c.platform().clock());
}};

// Reading the storage provider here creates the storage first. The container disposes in reverse
// order, so the storage is still there when dispose waits for the last followed writes.
const Provider<RoomStateNotifier> roomStateProvider{[](ProviderContainer& c) {
                                                        return std::make_unique<RoomStateNotifier>(c.read(storageServiceProvider),
                                                                                                   c.platform().clock());
                                                    },
                                                    [](RoomStateNotifier& n) { n.dispose(); }};

}  // namespace cuevane
