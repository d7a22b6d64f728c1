#include "services/storage/transport_journal.h"

#include "platform/clock.h"
#include "providers/room_state_provider.h"
#include "services/storage/file_io.h"
#include "support/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cuevane {

namespace {
constexpr int64_t kJournalLimit = 64 * 1024;
}

TransportJournal::TransportJournal(RoomStateNotifier& room, const Clock& clock, QString directory, QObject* parent)
    : QObject(parent), room_(room), clock_(clock), directory_(std::move(directory)) {
    // Read before anything can write it: the file left by the last run is the one to offer.
    offer_ = read(path());
    if (!offer_ && QFileInfo::exists(path())) QFile::remove(path());
    connect(&room_, &RoomStateNotifier::committed, this, &TransportJournal::onChanged);
}

TransportJournal::~TransportJournal() {
    if (keepOnExit_) return;
    if (QFileInfo::exists(path()) && !QFile::remove(path()))
        log("Erreur lors de la suppression de la position du show: " + path());
}

QString TransportJournal::path() const { return directory_ + QStringLiteral("/transport.json"); }

std::optional<TransportJournal::Position> TransportJournal::read(const QString& path) {
    try {
        if (!QFileInfo::exists(path)) return std::nullopt;
        const Json json = parseJson(readWholeFile(path, kJournalLimit).toStdString());
        const auto id = readString(json, "current_id");
        const auto remaining = readInteger(json, "remaining_ms");
        if (!id || id->isEmpty() || !remaining || *remaining < 0) return std::nullopt;
        return Position{*id, readString(json, "title").value_or(QString()),
                        TransportState(readBool(json, "running").value_or(false), readInteger(json, "started_at"),
                                       *remaining)};
    } catch (const std::exception& e) {
        log("Position du show illisible, ignorée: " + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

int64_t TransportJournal::offeredRemainingMs() const {
    if (!offer_) return 0;
    return offer_->transport.running() ? offer_->transport.remainingAt(clock_.nowMs()) : offer_->transport.remainingMs();
}

void TransportJournal::onChanged(const RoomStatePtr& previous, const RoomStatePtr& next) {
    // The offer comes once the rundown it belongs to has been read.
    if (offer_ && !offered_ && next->indexOf(offer_->id) >= 0) {
        offered_ = true;
        emit resumeOffered(offer_->title, offeredRemainingMs());
    }
    const RoomState& p = *previous;
    const RoomState& n = *next;
    const bool moved = p.currentId() != n.currentId() || p.transport().running() != n.transport().running() ||
                       p.transport().startedAt() != n.transport().startedAt() ||
                       p.transport().remainingMs() != n.transport().remainingMs();
    // Until the operator answers, the position on disk stays the one offered: a second crash keeps it.
    if (moved && !offer_) write(n);
}

void TransportJournal::write(const RoomState& state) {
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
    try {
        QDir().mkpath(directory_);
        writeFileAtomically(path(), QByteArray::fromStdString(dumpCompact(j)));
    } catch (const std::exception& e) {
        log("Erreur lors de la sauvegarde de la position du show: " + QString::fromUtf8(e.what()));
    }
}

void TransportJournal::resume() {
    if (!offer_) return;
    const Position position = std::move(*offer_);
    offer_.reset();
    if (!room_.restoreTransport(position.id, position.transport)) write(room_.state());
    log("Show repris: " + position.title);
}

void TransportJournal::decline() {
    if (!offer_) return;
    offer_.reset();
    write(room_.state());
}

}  // namespace cuevane
