#include "show/storage/transport_journal.h"
#include "core/support/json.h"

#include "core/support/log.h"
#include "platform/clock.h"
#include "show/state/room_state_provider.h"
#include "show/storage/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cuevane {

namespace {
constexpr int64_t kJournalLimit = int64_t{64} * 1024;
}

TransportJournal::TransportJournal(RoomStateNotifier& room, const Clock& clock, QString directory, QObject* parent)
    : QObject(parent), room_(room), clock_(clock), directory_(std::move(directory)) {
    // Read before anything can write it: the file left by the last run is the one to offer.
    found_ = read(path());
    if (!found_ && QFileInfo::exists(path())) QFile::remove(path());
    connect(&room_, &RoomStateNotifier::committed, this, &TransportJournal::onChanged);
}

TransportJournal::~TransportJournal() {
    // Nothing may leave a destructor: a write that fails at exit is said, and the exit goes on.
    try {
        if (keepOnExit_) {
            if (!exitReason_.isEmpty()) write(room_.state(), exitReason_);
            return;
        }
        if (QFileInfo::exists(path()) && !QFile::remove(path()))
            log("Erreur lors de la suppression de la position du show: " + path());
    } catch (const std::exception& e) {
        log(QStringLiteral("Erreur lors de l'écriture de la position du show: ") + QString::fromUtf8(e.what()));
    }
}

QString TransportJournal::path() const { return directory_ + QStringLiteral("/transport.json"); }

std::optional<TransportJournal::Position> TransportJournal::read(const QString& path) {
    try {
        if (!QFileInfo::exists(path)) return std::nullopt;
        const Json json = parseJson(readWholeFile(path, kJournalLimit).toStdString());
        const auto id = readString(json, "current_id");
        const auto remaining = readInteger(json, "remaining_ms");
        const bool running = readBool(json, "running").value_or(false);
        const auto startedAt = readInteger(json, "started_at");
        // Running past zero (overtime counted) leaves a negative remaining time; a stopped one never does.
        if (!id || id->isEmpty() || !remaining || (*remaining < 0 && !(running && startedAt))) return std::nullopt;
        return Position{*id, readString(json, "title").value_or(QString()), TransportState(running, startedAt, *remaining),
                        readInteger(json, "starts_at"), readString(json, "ended").value_or(QString()).left(40)};
    } catch (const std::exception& e) {
        log("Position du show illisible, ignorée: " + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void TransportJournal::onChanged(const RoomStatePtr& previous, const RoomStatePtr& next) {
    // Once the rundown it belongs to has been read; after this commit has reached every observer.
    if (found_ && next->indexOf(found_->id) >= 0)
        QMetaObject::invokeMethod(this, &TransportJournal::restore, Qt::QueuedConnection);
    const RoomState& p = *previous;
    const RoomState& n = *next;
    const bool moved = p.currentId() != n.currentId() || p.transport().running() != n.transport().running() ||
                       p.transport().startedAt() != n.transport().startedAt() ||
                       p.transport().remainingMs() != n.transport().remainingMs() || p.startsAt() != n.startsAt();
    // Until the position is back, the file keeps it: a second crash meanwhile loses nothing.
    if (moved && !found_) write(n);
}

void TransportJournal::restore() {
    if (!found_) return;
    const Position position = std::move(*found_);
    found_.reset();
    if (!room_.restoreTransport(position.id, position.transport, true, position.startsAt)) {
        write(room_.state());
        return;
    }
    const RoomState& state = room_.state();
    const TransportState& t = state.transport();
    const int64_t now = clock_.nowMs();
    // Past zero, what the countdown shows (the overtime) when it is counted.
    const int64_t remaining = !t.running()            ? t.remainingMs()
                              : state.countOvertime() ? t.signedRemainingAt(now)
                                                      : state.remainingAt(now);
    const QString title = state.currentTimer() ? state.currentTimer()->title() : position.title;
    log(QStringLiteral("Show repris après un arrêt inattendu: ") + title);
    emit resumed(Resumed{title, remaining, t.running(), state.startsAt(), position.ended});
}

void TransportJournal::write(const RoomState& state, const QString& ended) {
    const Cuevane* current = state.currentTimer();
    if (!current) {
        if (QFileInfo::exists(path())) QFile::remove(path());
        return;
    }
    Json j = Json::object();
    j["current_id"] = toJson(current->id());
    j["title"] = toJson(current->title());
    j["running"] = state.transport().running();
    j["started_at"] = state.transport().startedAt() ? Json(*state.transport().startedAt()) : Json(nullptr);
    j["remaining_ms"] = state.transport().remainingMs();
    // Only while a timer waits for its fixed start: the wait is part of where the show stands.
    if (state.startsAt()) j["starts_at"] = *state.startsAt();
    if (!ended.isEmpty()) j["ended"] = toJson(ended);
    try {
        QDir().mkpath(directory_);
        writeFileAtomically(path(), QByteArray::fromStdString(dumpCompact(j)));
    } catch (const std::exception& e) {
        log("Erreur lors de la sauvegarde de la position du show: " + QString::fromUtf8(e.what()));
    }
}

}  // namespace cuevane
