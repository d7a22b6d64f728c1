/*
 * Saves the rundown that is about to be replaced as a dated export file, then trims the older
 * copies in that directory. The new copy is written before anything is removed, so a failed write
 * throws while the earlier copies are all still there.
 */
#include "show/storage/rundown_backup.h"

#include "core/support/log.h"
#include "show/storage/export_import_service.h"
#include "show/storage/file_io.h"

#include <QDateTime>
#include <QDir>

namespace cuevane {

namespace {
constexpr int kKeptCopies = 20;
const QString kPrefix = QStringLiteral("rundown-avant-import-");
}  // namespace

QString keepRundownBeforeReplace(const QString& directory, const RoomState& state, int64_t nowUs) {
    QDir dir(directory);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error("dossier de l'application indisponible: " + directory.toStdString());
    // Microseconds become milliseconds: 1500250 gives 1500, whose last field reads 500.
    // Fixed-width fields, largest unit first, are what let the trimming below sort by name.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(nowUs / 1000).toString(QStringLiteral("yyyy-MM-dd-HHmmss-zzz"));
    QString path = dir.filePath(kPrefix + stamp + QStringLiteral(".json"));
    const std::string text = ExportImportService::encodeExport(state.autoAdvance(), state.timers(), nowUs,
                                                               {state.countOvertime(), state.plannedStart()});
    writeFileAtomically(path, QByteArray::fromStdString(text));
    log(QStringLiteral("Rundown remplacé par un import: ancien rundown gardé dans %1").arg(path));
    // Names sort by date: the oldest copies beyond the kept number go.
    const QStringList copies = dir.entryList({kPrefix + QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // With 23 copies the test holds for i = 0, 1 and 2, so the three oldest go; with 20 or fewer
    // the loop does nothing.
    for (qsizetype i = 0; i + kKeptCopies < copies.size(); ++i) dir.remove(copies[i]);
    return path;
}

}  // namespace cuevane
