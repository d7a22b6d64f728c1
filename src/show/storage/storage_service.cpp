/*
 * Loads and saves the rundown and the settings as two JSON files in the application support
 * directory. Both loads go through readFile, which passes the parsed JSON to a callback and turns
 * a failure into a log line, leaving the caller its empty default. Both saves log a failure and
 * then throw StorageError, so the caller learns of it. Loading timers may also save them, when ids
 * had to be changed.
 */
#include "show/storage/storage_service.h"
#include "core/support/json.h"

#include "core/support/limits.h"
#include "core/support/log.h"
#include "platform/clock.h"
#include "platform/standard_directories.h"
#include "show/storage/file_io.h"

#include <QDir>
#include <QFileInfo>

namespace cuevane {

namespace {
// Messages built here with toStdString are UTF-8, so they are decoded as such to keep their
// accents.
QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }
}  // namespace

StorageService::StorageService(const StandardDirectories& directories, const Clock& clock)
    : directories_(directories), clock_(clock) {}

QString StorageService::_localPath() const { return directories_.applicationSupportDirectory(); }

QString StorageService::fileIn(const char* name) const {
    const QString dir = _localPath();
    // Asking for a path also creates the folder, parents included; an existing folder counts as
    // success. The path methods can therefore throw, and the callers here that use them do so
    // inside a try.
    if (!QDir().mkpath(dir)) throw std::runtime_error(("Impossible de créer le dossier « " + dir + " »").toStdString());
    return dir + "/" + QString::fromLatin1(name);
}

QString StorageService::_timersFile() const { return fileIn("timers.json"); }
QString StorageService::_settingsFile() const { return fileIn("app_settings.json"); }

// Reads one of the two files; any failure is one log line, and a file that exists but does not read
// is copied aside first so that the next write cannot lose it.
bool StorageService::readFile(const QString& path, const QString& errorPrefix,
                              const std::function<void(const Json&)>& read) const {
    try {
        // A file that does not exist yet is no error: no log line, no copy, and the caller keeps
        // its default.
        if (!QFileInfo::exists(path)) return false;
        // The callback runs inside this try, so a structure it refuses is treated like broken
        // JSON: the file is copied aside and the reason logged.
        read(parseJson(readWholeFile(path, limits::kMaxShowFileBytes).toStdString()));
        return true;
    } catch (const std::exception& e) {
        QString line = errorPrefix + errorText(e);
        if (QFileInfo::exists(path)) {
            const QString copy = keepUnreadableCopy(path, clock_.nowMs());
            line += copy.isEmpty() ? QStringLiteral(" (copie de sauvegarde impossible)")
                                   : " (fichier illisible conservé: " + copy + ")";
        }
        log(line);
        return false;
    }
}

TimerList StorageService::loadTimers() const {
    TimerList timers;
    try {
        readFile(_timersFile(), QStringLiteral("Erreur lors du chargement des timers: "), [&](const Json& json) {
            if (!json.is_array()) throw JsonReadError("le fichier ne contient pas une liste de timers");
            checkTimerCount(json.size());
            // Filled apart and moved out only when complete: if the third of five elements is bad,
            // the result is an empty list and not the first two timers, which a later save would
            // write over the file.
            TimerList read;
            read.reserve(static_cast<qsizetype>(json.size()));
            for (const auto& element : json) {
                if (!element.is_object()) throw JsonReadError("élément de la liste qui n'est pas un objet");
                read.append(Cuevane::fromJson(element));
            }
            timers = std::move(read);
        });
    } catch (const std::exception& e) {
        // Reached when _timersFile() throws because the folder cannot be created: the argument is
        // evaluated before readFile, so outside its try.
        log("Erreur lors du chargement des timers: " + errorText(e));
    }
    if (const int renamed = makeIdsUnique(timers)) {
        // Written back at once, so that the ids given now stay those of the next start.
        log(QStringLiteral("Timers avec un identifiant en double ou vide: %1, nouvel identifiant attribué").arg(renamed));
        try {
            saveTimers(timers);
        } catch (const std::exception&) {
            // Logged by saveTimers; the rundown in memory is whole all the same.
        }
    }
    return timers;
}

void StorageService::saveTimers(const TimerList& timers) const {
    try {
        Json json = Json::array();
        for (const auto& t : timers) json.push_back(t.toJson());
        // The JSON text and the path are both ready before the write begins, so a failure in
        // either leaves the existing file untouched.
        writeFileAtomically(_timersFile(), QByteArray::fromStdString(dumpCompact(json)));
    } catch (const std::exception& e) {
        log("Erreur lors de la sauvegarde des timers: " + errorText(e));
        throw StorageError(e.what());
    }
}

Json StorageService::loadSettings() const {
    Json settings = Json::object();
    try {
        readFile(_settingsFile(), QStringLiteral("Erreur lors du chargement des paramètres: "), [&](const Json& json) {
            if (!json.is_object()) throw JsonReadError("le fichier des paramètres ne contient pas un objet");
            // Assigned only after the object check, so a refused file leaves the empty object from
            // above and callers can look up keys without testing the type.
            settings = json;
        });
    } catch (const std::exception& e) {
        log("Erreur lors du chargement des paramètres: " + errorText(e));
    }
    return settings;
}

void StorageService::saveSettings(const Json& settings) const {
    try {
        writeFileAtomically(_settingsFile(), QByteArray::fromStdString(dumpCompact(settings)));
    } catch (const std::exception& e) {
        log("Erreur lors de la sauvegarde des paramètres: " + errorText(e));
        throw StorageError(e.what());
    }
}

QString StorageService::keepSettingsCopy() const {
    try {
        // When a copy with the same content already exists, its path is returned and no second one
        // is made.
        return keepUnreadableCopy(_settingsFile(), clock_.nowMs());
    } catch (const std::exception&) {
        // A folder that cannot be created gives the same empty string as a copy that failed;
        // neither is logged here, so telling the operator is left to the caller.
        return QString();
    }
}

}  // namespace cuevane
