#pragma once

#include "console/common/card.h"
#include "core/models/cuevane.h"

#include <functional>

class QAbstractButton;

namespace cuevane {

class ProviderContainer;
struct ImportResult;
struct SheetTable;

// Saves the rundown and the auto-advance switch to a file and loads them back, after a confirmation.
class ExportImportControls : public Card {
    Q_OBJECT
public:
    explicit ExportImportControls(ProviderContainer& container, QWidget* parent = nullptr);
    void _exportConfiguration();
    void _importConfiguration();
    // The rundown from a spreadsheet file or from cells copied in a spreadsheet program, through the
    // preview; and the rundown out to CSV or XLSX.
    void importSpreadsheet();
    void pasteSpreadsheet();
    void exportRundown();

private:
    void confirmImport(const ImportResult& imported);
    // Runs `read` on a worker thread and opens the preview with its sheet; the button waits meanwhile.
    void readThenPreview(QAbstractButton* button, const QString& sourceLabel, const std::optional<QString>& path,
                         std::function<SheetTable()> read);
    void applySpreadsheetImport(const TimerList& timers, bool replace);
    ProviderContainer& container_;
    QAbstractButton* importButton_ = nullptr;
    QAbstractButton* spreadsheetButton_ = nullptr;
    QAbstractButton* pasteButton_ = nullptr;
    QAbstractButton* exportRundownButton_ = nullptr;
};

}  // namespace cuevane
