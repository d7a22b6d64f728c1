#pragma once

#include "core/models/cuevane.h"
#include "core/support/json.h"

#include <functional>
#include <stdexcept>

namespace cuevane {

class Clock;
class StandardDirectories;

// A failed write; what() is the error text that follows the log line's fixed part.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rundown ("timers.json") and the show settings ("app_settings.json") in the support directory,
// compact UTF-8 JSON, written whole and atomically. Reads never fail: they fall back to empty.
class StorageService {
public:
    StorageService(const StandardDirectories& directories, const Clock& clock);

    TimerList loadTimers() const;
    void saveTimers(const TimerList& timers) const;  // throws StorageError after its log line
    Json loadSettings() const;  // always an object
    void saveSettings(const Json& settings) const;  // throws StorageError after its log line
    // Copies the settings file aside when its values could not all be applied; gives the copy, or "".
    QString keepSettingsCopy() const;

    QString _localPath() const;
    QString _timersFile() const;
    QString _settingsFile() const;

private:
    QString fileIn(const char* name) const;
    bool readFile(const QString& path, const QString& errorPrefix, const std::function<void(const Json&)>& read) const;
    const StandardDirectories& directories_;
    const Clock& clock_;
};

}  // namespace cuevane
