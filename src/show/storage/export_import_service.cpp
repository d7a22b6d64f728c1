/*
 * Turns the rundown, the auto-advance switch and the schedule settings into indented JSON and
 * back, and moves that text through files the operator picks. Encoding and decoding are static and
 * use no member; the instance methods add the dialogs and the clock. Export encodes first, then
 * asks for a path, then writes. A failure while exporting or reading is logged and rethrown as
 * ExportImportError, whereas a missing or empty path counts as a cancel.
 */
#include "show/storage/export_import_service.h"
#include "core/support/json.h"

#include "core/support/limits.h"
#include "core/support/local_time.h"
#include "core/support/log.h"
#include "platform/clock.h"
#include "platform/file_dialogs.h"
#include "show/storage/file_io.h"

namespace cuevane {

ExportImportService::ExportImportService(FileDialogs& dialogs, const Clock& clock) : dialogs_(dialogs), clock_(clock) {}

QString ExportImportService::exportDate(int64_t nowUs) { return localTimeMicros(nowUs, u'T'); }

std::string ExportImportService::encodeExport(bool autoAdvance, const TimerList& timers, int64_t nowUs,
                                              const ScheduleSettings& schedule) {
    Json timersJson = Json::array();
    for (const auto& t : timers) timersJson.push_back(t.toJson());
    Json j = Json::object();
    j["version"] = 1;
    j["export_date"] = exportDate(nowUs).toStdString();
    j["auto_advance"] = autoAdvance;
    j["timers"] = std::move(timersJson);
    // The two schedule keys are left out when unused; decodeImport reads their absence as false
    // and as no planned start, so such an export still comes back the same.
    if (schedule.countOvertime) j["count_overtime"] = true;
    if (schedule.plannedStart) j["planned_start"] = formatTimeOfDay(*schedule.plannedStart).toStdString();
    return dumpIndented(j, 2);
}

// Builds the result in a local and throws at the first thing it cannot accept, so a caller gets a
// complete import or none, never the timers read before a bad one.
ImportResult ExportImportService::decodeImport(const std::string& text) {
    const Json json = parseJson(text);
    if (!json.is_object()) throw JsonReadError("la configuration doit être un objet JSON");
    if (!json.contains("timers")) throw JsonReadError("Exception: Configuration invalide: clé \"timers\" manquante");
    const Json& timers = json["timers"];
    if (!timers.is_array()) throw JsonReadError("Exception: Configuration invalide: \"timers\" doit être une liste");
    // Checked before the reserve below, which takes its size from the file's content.
    checkTimerCount(timers.size());
    ImportResult result;
    result.timers.reserve(static_cast<qsizetype>(timers.size()));
    for (const auto& element : timers) {
        if (!element.is_object()) throw JsonReadError("Exception: Configuration invalide: timer qui n'est pas un objet");
        result.timers.append(Cuevane::fromJson(element));
    }
    result.autoAdvance = readBool(json, "auto_advance").value_or(false);
    result.schedule.countOvertime = readBool(json, "count_overtime").value_or(false);
    // A planned start that is present but does not parse rejects the whole import, instead of
    // quietly loading a show without its start time.
    if (const auto text = readString(json, "planned_start")) {
        result.schedule.plannedStart = parseTimeOfDay(*text);
        if (!result.schedule.plannedStart)
            throw JsonReadError("Exception: Configuration invalide: \"planned_start\" doit être une heure HH:MM");
    }
    // Changes the ids in place and gives how many it changed; zero skips the log line.
    if (const int renamed = makeIdsUnique(result.timers))
        log(QStringLiteral("Import: timers avec un identifiant en double ou vide: %1, nouvel identifiant attribué").arg(renamed));
    return result;
}

ExportImportService::ExportOutcome ExportImportService::exportConfiguration(bool autoAdvance, const TimerList& timers,
                                                                            const ScheduleSettings& schedule) {
    try {
        // Encoded before the dialog opens: the export date is the moment of the request, however
        // long the operator takes to choose a name.
        const std::string text = encodeExport(autoAdvance, timers, clock_.nowUs(), schedule);
        const QString suggested = "cuevane_config_" + QString::number(clock_.nowMs()) + ".json";
        const auto path = dialogs_.saveFile(QStringLiteral("Exporter la configuration"), suggested, {"json"});
        // Nothing has been written at this point, so a cancel leaves the disk as it was.
        if (!path || path->isEmpty()) return ExportOutcome::cancelled;
        writeFileAtomically(*path, QByteArray::fromStdString(text));
        return ExportOutcome::written;
    } catch (const std::exception& e) {
        log("Erreur lors de l'export: " + QString::fromUtf8(e.what()));
        throw ExportImportError(e.what());
    }
}

std::optional<QString> ExportImportService::chooseImportFile() {
    auto path = dialogs_.openFile(QString(), {"json"});
    if (!path || path->isEmpty()) return std::nullopt;
    return path;
}

ImportResult ExportImportService::readImportFile(const QString& path) {
    try {
        // One try covers reading and decoding, so a file over the size limit, broken JSON and a
        // wrong structure all reach the caller as the same exception type.
        return decodeImport(readWholeFile(path, limits::kMaxShowFileBytes).toStdString());
    } catch (const std::exception& e) {
        log("Erreur lors de l'import: " + QString::fromUtf8(e.what()));
        throw ExportImportError(e.what());
    }
}

std::optional<ImportResult> ExportImportService::importConfiguration() {
    const auto path = chooseImportFile();
    if (!path) return std::nullopt;
    return readImportFile(*path);
}

}  // namespace cuevane
