#pragma once

#include "core/models/cuevane.h"

#include <optional>
#include <stdexcept>

namespace cuevane {

class Clock;
class FileDialogs;

class ExportImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The schedule's show settings, carried by exports only while in use.
struct ScheduleSettings {
    bool countOvertime = false;
    std::optional<TimeOfDay> plannedStart;
};

struct ImportResult {
    TimerList timers;
    bool autoAdvance = false;
    ScheduleSettings schedule;
};

// Writes the rundown and the auto-advance switch to a file the operator names, and reads such a file back.
class ExportImportService {
public:
    enum class ExportOutcome { written, cancelled };

    ExportImportService(FileDialogs& dialogs, const Clock& clock);

    // written or cancelled; a failed write is logged and thrown (ExportImportError), never taken for a cancel.
    ExportOutcome exportConfiguration(bool autoAdvance, const TimerList& timers, const ScheduleSettings& schedule = {});
    // none when no file was chosen; throws ExportImportError (after its log line) when the file does not read.
    std::optional<ImportResult> importConfiguration();
    // The two halves of an import: the dialog on the GUI thread, then the reading, which touches nothing
    // shared and may run on any thread (a large file must not freeze the console).
    std::optional<QString> chooseImportFile();
    static ImportResult readImportFile(const QString& path);  // throws ExportImportError after its log line

    // The export text: two-space indentation, no line break at the end.
    static std::string encodeExport(bool autoAdvance, const TimerList& timers, int64_t nowUs,
                                    const ScheduleSettings& schedule = {});
    static ImportResult decodeImport(const std::string& text);
    // Local date and time as 2025-03-14T09:05:07.250 (microseconds appended when not zero).
    static QString exportDate(int64_t nowUs);

private:
    FileDialogs& dialogs_;
    const Clock& clock_;
};

}  // namespace cuevane
