/*
 * Lets the user turn a sheet into timers: choose the sheet, the header row, what each column means
 * and which rows to leave out, then append or replace. A new table goes through setTable,
 * chooseHeaderRow and rebuildPreview to refreshResult, where buildRundown makes the result from
 * the table, the column mapping and the rows left out. Later changes enter that chain at the step
 * they affect. The preview is only a view of this state; confirm passes on the last result.
 * Another sheet is read on a worker thread and comes back to the main thread as a new table.
 */
#include "console/configuration/spreadsheet_import_dialog.h"

#include "console/common/buttons.h"
#include "console/common/confirm_dialog.h"
#include "console/common/transient_notice.h"
#include "console/theme/icons.h"
#include "console/theme/text_styles.h"
#include "console/theme/theme.h"
#include "core/support/memory.h"
#include "spreadsheet/spreadsheet_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Every row of a rundown-sized sheet is shown, so that any of them can be left out.
constexpr int kPreviewRows = 1000;
// One limit for problems and left-out rows together; the rest is given as a number.
constexpr int kListedProblems = 200;
// Only the first rows are offered as headers, which keeps the list short on a long sheet.
constexpr int kHeaderChoices = 10;
}  // namespace

// Builds the empty widgets and their connections; the dialog has no content until open calls
// setTable. Without a path the table cannot be read again, so chooseSheet then does nothing.
SpreadsheetImportDialog::SpreadsheetImportDialog(QWidget* parent, const QString& sourceLabel, std::optional<QString> path,
                                                 Accept accept)
    : QDialog(parent), path_(std::move(path)), accept_(std::move(accept)) {
    setObjectName(QStringLiteral("spreadsheetImportDialog"));
    setWindowTitle(QStringLiteral("Importer depuis un tableur"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    resize(820, 600);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(QStringLiteral("Importer depuis un tableur"), 1.35, this));
    auto* source = new QLabel(sourceLabel, this);
    source->setTextFormat(Qt::PlainText);
    source->setObjectName(QStringLiteral("importSource"));
    layout->addWidget(source);

    auto* options = new QHBoxLayout;
    sheetLabel_ = new QLabel(QStringLiteral("Feuille :"), this);
    sheetChoice_ = new QComboBox(this);
    sheetChoice_->setObjectName(QStringLiteral("sheetChoice"));
    sheetChoice_->setAccessibleName(QStringLiteral("Feuille"));
    sheetLabel_->setBuddy(sheetChoice_);
    auto* headerLabel = new QLabel(QStringLiteral("Ligne des en-têtes :"), this);
    headerChoice_ = new QComboBox(this);
    headerChoice_->setObjectName(QStringLiteral("headerRowChoice"));
    headerChoice_->setAccessibleName(QStringLiteral("Ligne des en-têtes"));
    headerLabel->setBuddy(headerChoice_);
    options->addWidget(sheetLabel_);
    options->addWidget(sheetChoice_);
    options->addSpacing(16);
    options->addWidget(headerLabel);
    options->addWidget(headerChoice_);
    options->addStretch();
    layout->addLayout(options);

    auto* hint = new QLabel(
        QStringLiteral("Choisissez ce que contient chaque colonne ; décochez une ligne pour la laisser de côté :"), this);
    layout->addWidget(hint);
    preview_ = new QTableWidget(this);
    preview_->setObjectName(QStringLiteral("importPreview"));
    preview_->setAccessibleName(QStringLiteral("Aperçu des lignes"));
    preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_->horizontalHeader()->setVisible(false);
    layout->addWidget(preview_, 1);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("importSummary"));
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    problems_ = new QListWidget(this);
    problems_->setObjectName(QStringLiteral("importProblems"));
    problems_->setAccessibleName(QStringLiteral("Lignes illisibles ou laissées de côté"));
    problems_->setMaximumHeight(110);
    layout->addWidget(problems_);
    skipProblems_ = new QCheckBox(QStringLiteral("Importer sans les lignes illisibles"), this);
    skipProblems_->setObjectName(QStringLiteral("skipProblemsSwitch"));
    layout->addWidget(skipProblems_);

    auto* bottom = new QHBoxLayout;
    append_ = new QRadioButton(QStringLiteral("Ajouter à la fin"), this);
    append_->setObjectName(QStringLiteral("appendChoice"));
    append_->setChecked(true);
    replace_ = new QRadioButton(QStringLiteral("Remplacer le rundown"), this);
    replace_->setObjectName(QStringLiteral("replaceChoice"));
    bottom->addWidget(append_);
    bottom->addWidget(replace_);
    bottom->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    importButton_ = new QPushButton(QStringLiteral("Importer"), this);
    importButton_->setObjectName(QStringLiteral("importConfirmButton"));
    followTheme(importButton_, [b = importButton_] { b->setStyleSheet(filledStyle(Fill::success, 6)); });
    bottom->addWidget(cancel);
    bottom->addWidget(importButton_);
    layout->addLayout(bottom);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(importButton_, &QPushButton::clicked, this, &SpreadsheetImportDialog::confirm);
    // The item data is a row index, with -1 for \"Aucune\"; that becomes an empty optional, the
    // form in which the other methods expect \"no header\".
    connect(headerChoice_, &QComboBox::activated, this, [this](int) {
        const int row = headerChoice_->currentData().toInt();
        chooseHeaderRow(row >= 0 ? std::optional<int>(row) : std::nullopt);
    });
    // Fires for changes made by code as well as by the user, which is why rebuildPreview blocks
    // the table's signals while it fills it.
    connect(preview_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // The box in the first column of a row: whether that row goes in.
        if (item->column() != 0 || item->row() < 1 || !(item->flags() & Qt::ItemIsUserCheckable)) return;
        // Row 0 of the preview holds the column choices, so preview row 5 is row 4 of the table.
        const qsizetype index = item->row() - 1;
        if (item->checkState() == Qt::Checked) leftOut_.remove(index);
        else leftOut_.insert(index);
        refreshResult();
    });
    // Ticking it changes nothing in the result, so only the button has to be looked at again.
    connect(skipProblems_, &QCheckBox::toggled, this, &SpreadsheetImportDialog::refreshImportButton);
    connect(sheetChoice_, &QComboBox::activated, this, &SpreadsheetImportDialog::chooseSheet);
}

// The sole way to get a dialog with content. It returns without waiting: the outcome arrives
// through accept, and a cancelled dialog does not call it. The dialog deletes itself on closing.
SpreadsheetImportDialog* SpreadsheetImportDialog::open(QWidget* parent, const QString& sourceLabel, std::optional<QString> path,
                                                       SheetTable table, Accept accept, std::function<QString()> atStake) {
    auto* dialog = new SpreadsheetImportDialog(parent, sourceLabel, std::move(path), std::move(accept));
    dialog->atStake_ = std::move(atStake);
    dialog->setTable(std::move(table));
    dialog->QDialog::open();
    return dialog;
}

// Replaces the table and starts over with guessed settings. Used for the first sheet and again for
// each other sheet that was read.
void SpreadsheetImportDialog::setTable(SheetTable table) {
    table_ = std::move(table);
    preview_->clear();
    // With no columns left, rebuildPreview sees a mismatch and makes a new mapping row, even if
    // the new sheet is as wide as the old one.
    preview_->setColumnCount(0);
    {
        const QSignalBlocker block(sheetChoice_);
        sheetChoice_->clear();
        for (qsizetype i = 0; i < table_.sheetNames.size(); ++i)
            sheetChoice_->addItem(table_.sheetHidden.value(i) ? table_.sheetNames[i] + QStringLiteral(" (masquée)")
                                                              : table_.sheetNames[i]);
        sheetChoice_->setCurrentIndex(table_.sheetIndex);
    }
    // With a single sheet there is nothing to choose, so both the box and its label go.
    sheetChoice_->setVisible(table_.sheetNames.size() > 1);
    sheetLabel_->setVisible(table_.sheetNames.size() > 1);
    {
        const QSignalBlocker block(headerChoice_);
        headerChoice_->clear();
        headerChoice_->addItem(QStringLiteral("Aucune"), -1);
        // The label shows row.line, the line number for the user, while the data is the index in
        // table_.rows, which is what chooseHeaderRow takes.
        for (int r = 0; r < std::min<qsizetype>(table_.rows.size(), kHeaderChoices); ++r)
            headerChoice_->addItem(QStringLiteral("Ligne %1").arg(table_.rows[r].line), r);
    }
    chooseHeaderRow(findHeaderRow(table_));
}

// Sets the header row and guesses everything that depends on it again. Column choices and ticks
// made by hand are lost, since they were made for another reading of the sheet.
void SpreadsheetImportDialog::chooseHeaderRow(std::optional<int> row) {
    headerRow_ = row;
    {
        const QSignalBlocker block(headerChoice_);
        headerChoice_->setCurrentIndex(std::max(0, headerChoice_->findData(row.value_or(-1))));
    }
    columns_ = guessRundownColumns(table_, headerRow_);
    // After the columns, because finding the total rows needs the mapping. These rows start
    // unticked, and the user can tick them again.
    leftOut_ = totalRows(table_, columns_, headerRow_);
    rebuildPreview();
}

void SpreadsheetImportDialog::rebuildPreview() {
    // The mapping row is made once per sheet; a changed mapping only moves the choices, so that no combo box
    // is destroyed while it is being used. Column 0 holds each row's box; the sheet's columns follow.
    const int columnCount = table_.columnCount();
    // One entry for each column, with the missing ones ignored: the code below and the combo boxes
    // index columns_ by column number.
    columns_.resize(columnCount, RundownColumn::ignore);
    const int shown = int(std::min<qsizetype>(table_.rows.size(), kPreviewRows));
    // Without this, filling in the boxes would call the itemChanged handler, which would alter
    // leftOut_ and build the result again for one cell after another.
    const QSignalBlocker blockItems(preview_);
    // True after setTable has removed the columns, or when the first mapping box is absent.
    // Choosing another header row on the same sheet leaves it false, and the existing boxes are
    // kept.
    if (preview_->columnCount() != columnCount + 1 || !preview_->cellWidget(0, 1)) {
        preview_->clear();
        preview_->setColumnCount(columnCount + 1);
        preview_->setRowCount(1);
        auto* corner = new QTableWidgetItem(QStringLiteral("Importer"));
        corner->setFlags(Qt::ItemIsEnabled);
        preview_->setItem(0, 0, corner);
        for (int c = 0; c < columnCount; ++c) {
            auto* choice = new QComboBox(preview_);
            choice->setObjectName(QStringLiteral("columnMapping%1").arg(c));
            choice->setAccessibleName(QStringLiteral("Colonne %1").arg(c + 1));
            for (const RundownColumn field : kRundownColumns) choice->addItem(rundownColumnLabel(field), int(field));
            // c is captured by value and stays right because the boxes are made anew when the
            // number of columns changes. If column 0 is the title and the user picks the title for
            // column 2, column 0 becomes ignored and syncMappings shows that in its box.
            connect(choice, &QComboBox::activated, this, [this, c, choice](int) {
                const auto field = RundownColumn(choice->currentData().toInt());
                // A field comes from one column: the column that had it gives it up.
                if (field != RundownColumn::ignore)
                    for (auto& other : columns_)
                        if (other == field) other = RundownColumn::ignore;
                columns_[c] = field;
                syncMappings();
                refreshResult();
            });
            preview_->setCellWidget(0, c + 1, choice);
        }
    }
    // One more than the rows shown, for the mapping row; resizing keeps row 0 and its combo boxes.
    // Rows past kPreviewRows have no box here, but buildRundown is still given the whole table.
    preview_->setRowCount(shown + 1);
    QStringList lines{QStringLiteral("→")};
    // With -1 for \"no header\", the first row already counts as lying below it and gets a box.
    const int header = headerRow_.value_or(-1);
    for (int r = 0; r < shown; ++r) {
        const SheetRow& row = table_.rows[r];
        lines << QString::number(row.line);
        auto* box = new QTableWidgetItem;
        // Only rows below the header can be ticked. With the header at index 2, rows 0 and 1 get
        // an empty disabled cell, row 2 the word \"en-têtes\", and row 3 is the first with a box.
        if (r > header) {
            box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            box->setCheckState(leftOut_.contains(r) ? Qt::Unchecked : Qt::Checked);
            box->setData(Qt::AccessibleTextRole, QStringLiteral("Importer la ligne %1").arg(row.line));
        } else {
            box->setFlags(Qt::NoItemFlags);
            box->setText(r == header ? QStringLiteral("en-têtes") : QString());
        }
        preview_->setItem(r + 1, 0, box);
        for (int c = 0; c < columnCount; ++c) {
            // A row may have fewer cells than the widest one; the missing ones are shown empty.
            QString text = c < row.cells.size() ? row.cells[c].text : QString();
            text.replace(u'\n', u' ');
            // A text of 100 characters becomes 79 and the ellipsis, 80 in all. This shortens the
            // display only, as the import reads table_.
            if (text.size() > 80) text = text.left(79) + u'…';
            auto* item = new QTableWidgetItem(text);
            QFont font = item->font();
            font.setBold(r == header);
            item->setFont(font);
            // Rows above the headers are not part of the rundown: shown, dimmed.
            if (r < header) item->setFlags(Qt::NoItemFlags);
            preview_->setItem(r + 1, c + 1, item);
        }
    }
    preview_->setVerticalHeaderLabels(lines);
    preview_->resizeColumnsToContents();
    // The mapping is shown first, then the result built from it. This also covers boxes that were
    // kept while columns_ was guessed again.
    syncMappings();
    refreshResult();
}

// Brings the combo boxes in line with columns_, which is the mapping that counts. Items are found
// by their RundownColumn value, so their order in the list does not matter.
void SpreadsheetImportDialog::syncMappings() {
    for (int c = 0; c < columns_.size(); ++c) {
        auto* choice = qobject_cast<QComboBox*>(preview_->cellWidget(0, c + 1));
        if (!choice) continue;
        const QSignalBlocker block(choice);
        choice->setCurrentIndex(choice->findData(int(columns_[c])));
    }
}

// Builds the result again and shows it as counts, a list of reasons and the state of the import
// button. It has to follow each change of the table, mapping, header row or left-out rows, because
// confirm imports result_ as it stands.
void SpreadsheetImportDialog::refreshResult() {
    result_ = buildRundown(table_, columns_, headerRow_, leftOut_);
    const qsizetype ok = result_.timers.size(), bad = result_.problems.size(), out = result_.leftOut.size();
    QString text = QStringLiteral("%1 timer(s) prêt(s) à importer").arg(ok);
    if (!columns_.contains(RundownColumn::title) || !columns_.contains(RundownColumn::duration))
        text += QStringLiteral(" · choisissez au moins les colonnes Titre et Durée");
    if (bad > 0) text += QStringLiteral(" · %1 ligne(s) illisible(s)").arg(bad);
    if (out > 0) text += QStringLiteral(" · %1 ligne(s) laissée(s) de côté").arg(out);
    if (bad + out > 0) text += QStringLiteral(" :");
    summary_->setText(text);
    problems_->clear();
    // Shared by both loops, so problems come first and left-out rows get the remaining places.
    // With 150 problems and 100 left-out rows, 150 and 50 are listed and the last line counts 50
    // more.
    qsizetype listed = 0;
    for (qsizetype i = 0; i < bad && listed < kListedProblems; ++i, ++listed)
        problems_->addItem(QStringLiteral("Ligne %1 : %2").arg(result_.problems[i].line).arg(result_.problems[i].reason));
    for (qsizetype i = 0; i < out && listed < kListedProblems; ++i, ++listed)
        problems_->addItem(QStringLiteral("Ligne %1 : %2").arg(result_.leftOut[i].line).arg(result_.leftOut[i].reason));
    if (bad + out > listed) problems_->addItem(QStringLiteral("… et %1 autre(s)").arg(bad + out - listed));
    problems_->setVisible(bad + out > 0);
    skipProblems_->setVisible(bad > 0);
    refreshImportButton();
}

// Twelve timers with three unreadable rows keep the button disabled until the box is ticked. Rows
// left out on purpose do not block it, and with no timers it stays disabled whatever is ticked.
void SpreadsheetImportDialog::refreshImportButton() {
    // The rows are mapped already: ticking the box only decides whether the readable ones may go in.
    importButton_->setEnabled(!result_.timers.isEmpty() && (result_.problems.isEmpty() || skipProblems_->isChecked()));
}

// Reads the chosen sheet from the file without blocking the interface. Picking the current sheet
// again does nothing, so the mapping and ticks made for it are kept.
void SpreadsheetImportDialog::chooseSheet(int index) {
    if (!path_ || index == table_.sheetIndex) return;
    // The whole dialog is disabled until the answer arrives, so no import of the old table and no
    // second reading can be started from it.
    setEnabled(false);
    summary_->setText(QStringLiteral("Lecture de la feuille…"));
    QPointer<SpreadsheetImportDialog> self(this);
    // The worker gets its own copies of the path and the index and does not touch the dialog; self
    // only passes through to the main thread.
    QThreadPool::globalInstance()->start([self, path = *path_, index] {
        std::optional<SheetTable> table;
        QString error;
        try {
            table = readSpreadsheetFile(path, index);
        } catch (const std::exception& e) {
            // Kept as text, because an exception cannot leave the worker; an empty table then
            // marks the failure.
            error = QString::fromUtf8(e.what());
        }
        releaseFreedMemory();
        // Widgets may only be touched on the main thread. Queued on qApp and not on the dialog,
        // since the application object is still there if the dialog has been closed during the
        // reading.
        QMetaObject::invokeMethod(
            qApp,
            [self, table = std::move(table), error]() mutable {
                // The dialog can be gone by now, and the table that was read is then dropped.
                if (!self) return;
                self->setEnabled(true);
                if (table) self->setTable(std::move(*table));
                else {
                    showNotice(self, "❌ Feuille illisible: " + error, NoticeKind::error);
                    // The old table is still in place; this puts its counts back where \"Lecture
                    // de la feuille…\" was written.
                    self->refreshResult();
                }
            },
            Qt::QueuedConnection);
    });
}

// Hands the timers to the caller's callback and closes. Appending happens at once, while replacing
// needs a second yes because it removes the present timers.
void SpreadsheetImportDialog::confirm() {
    if (!replace_->isChecked()) {
        // The second argument tells the callback whether to replace. accept_ is that callback;
        // accept() on the next line is QDialog's and closes the dialog.
        accept_(result_.timers, false);
        accept();
        return;
    }
    QPointer<SpreadsheetImportDialog> self(this);
    ConfirmDialog::ask(
        this, QStringLiteral("Remplacer le rundown"),
        QStringLiteral("Les timers actuels seront remplacés par les %1 timer(s) importé(s).\n\nUne copie de l'ancien "
                       "rundown est gardée et peut être rechargée avec « Importer ».")
                .arg(result_.timers.size()) +
            [this] {
                // Asked at the moment of the question, so the text fits the present state. Without
                // a callback, or with an empty answer, no paragraph is added.
                const QString stake = atStake_ ? atStake_() : QString();
                return stake.isEmpty() ? QString() : "\n\n" + stake;
            }(),
        QStringLiteral("Remplacer"), Fill::warning,
        [self](bool yes) {
            // On a no the import dialog stays open with its choices intact. The second test covers
            // the dialog having been destroyed while the question was open.
            if (!yes || !self) return;
            self->accept_(self->result_.timers, true);
            self->accept();
        },
        MaterialIcon::warning);
}

}  // namespace cuevane
