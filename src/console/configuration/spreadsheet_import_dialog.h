#pragma once

#include "spreadsheet/rundown_columns.h"
#include "spreadsheet/sheet_table.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace cuevane {

// The preview of a sheet before its rows become timers: its rows, each with a box to leave it out (total
// rows start left out), what each column fills (guessed, changeable), which row holds the headers (found
// among the first rows; the rows above it are left out), the rows that do not read with their line and
// why, and whether the timers go after the rundown or replace it. Window-modal and asynchronous; nothing is
// imported until "Importer". A file with several sheets can switch sheet (read again off the GUI thread).
class SpreadsheetImportDialog : public QDialog {
    Q_OBJECT
public:
    // replace: the operator chose "Remplacer le rundown" (and confirmed it).
    using Accept = std::function<void(const TimerList& timers, bool replace)>;
    // `atStake` says, when asked, what replacing the rundown would do to the show under way ("" if nothing).
    static SpreadsheetImportDialog* open(QWidget* parent, const QString& sourceLabel, std::optional<QString> path,
                                         SheetTable table, Accept accept, std::function<QString()> atStake = {});

private:
    SpreadsheetImportDialog(QWidget* parent, const QString& sourceLabel, std::optional<QString> path, Accept accept);
    void setTable(SheetTable table);
    void chooseHeaderRow(std::optional<int> row);
    void rebuildPreview();
    void syncMappings();
    void refreshResult();
    void refreshImportButton();
    void chooseSheet(int index);
    void confirm();

    std::optional<QString> path_;
    Accept accept_;
    std::function<QString()> atStake_;
    SheetTable table_;
    QList<RundownColumn> columns_;
    std::optional<int> headerRow_;
    QSet<qsizetype> leftOut_;
    RundownImport result_;
    QComboBox* sheetChoice_ = nullptr;
    QLabel* sheetLabel_ = nullptr;
    QComboBox* headerChoice_ = nullptr;
    QTableWidget* preview_ = nullptr;
    QLabel* summary_ = nullptr;
    QListWidget* problems_ = nullptr;
    QCheckBox* skipProblems_ = nullptr;
    QRadioButton* append_ = nullptr;
    QRadioButton* replace_ = nullptr;
    QPushButton* importButton_ = nullptr;
};

}  // namespace cuevane
