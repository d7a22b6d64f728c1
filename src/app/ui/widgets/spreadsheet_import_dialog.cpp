#include "ui/widgets/spreadsheet_import_dialog.h"

#include "services/spreadsheet/spreadsheet_file.h"
#include "ui/theme/icons.h"
#include "ui/theme/text_styles.h"
#include "ui/theme/theme.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/transient_notice.h"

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
constexpr int kPreviewRows = 20;
constexpr int kListedProblems = 200;
}  // namespace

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
    headerSwitch_ = new QCheckBox(QStringLiteral("La première ligne contient les en-têtes"), this);
    headerSwitch_->setObjectName(QStringLiteral("headerRowSwitch"));
    options->addWidget(sheetLabel_);
    options->addWidget(sheetChoice_);
    options->addSpacing(16);
    options->addWidget(headerSwitch_);
    options->addStretch();
    layout->addLayout(options);

    auto* hint = new QLabel(QStringLiteral("Choisissez ce que contient chaque colonne :"), this);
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
    problems_->setAccessibleName(QStringLiteral("Lignes illisibles"));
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
    connect(headerSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        columns_ = guessRundownColumns(table_, on);
        rebuildPreview();
    });
    connect(skipProblems_, &QCheckBox::toggled, this, &SpreadsheetImportDialog::refreshImportButton);
    connect(sheetChoice_, &QComboBox::activated, this, &SpreadsheetImportDialog::chooseSheet);
}

SpreadsheetImportDialog* SpreadsheetImportDialog::open(QWidget* parent, const QString& sourceLabel,
                                                       std::optional<QString> path, SheetTable table, Accept accept) {
    auto* dialog = new SpreadsheetImportDialog(parent, sourceLabel, std::move(path), std::move(accept));
    dialog->setTable(std::move(table));
    dialog->QDialog::open();
    return dialog;
}

void SpreadsheetImportDialog::setTable(SheetTable table) {
    table_ = std::move(table);
    preview_->clear();
    preview_->setColumnCount(0);
    {
        const QSignalBlocker block(sheetChoice_);
        sheetChoice_->clear();
        sheetChoice_->addItems(table_.sheetNames);
        sheetChoice_->setCurrentIndex(table_.sheetIndex);
    }
    sheetChoice_->setVisible(table_.sheetNames.size() > 1);
    sheetLabel_->setVisible(table_.sheetNames.size() > 1);
    const bool header = looksLikeHeaderRow(table_);
    {
        const QSignalBlocker block(headerSwitch_);
        headerSwitch_->setChecked(header);
    }
    columns_ = guessRundownColumns(table_, header);
    rebuildPreview();
}

void SpreadsheetImportDialog::rebuildPreview() {
    // The mapping row is made once per sheet; a changed mapping only moves the choices, so that no combo box
    // is destroyed while it is being used.
    const int columnCount = table_.columnCount();
    columns_.resize(columnCount, RundownColumn::ignore);
    const bool header = headerSwitch_->isChecked();
    const int shown = std::min<int>(table_.rows.size(), kPreviewRows + (header ? 1 : 0));
    if (preview_->columnCount() != columnCount || !preview_->cellWidget(0, 0)) {
        preview_->clear();
        preview_->setColumnCount(columnCount);
        preview_->setRowCount(1);
        for (int c = 0; c < columnCount; ++c) {
            auto* choice = new QComboBox(preview_);
            choice->setObjectName(QStringLiteral("columnMapping%1").arg(c));
            choice->setAccessibleName(QStringLiteral("Colonne %1").arg(c + 1));
            for (const RundownColumn field : kRundownColumns) choice->addItem(rundownColumnLabel(field), int(field));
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
            preview_->setCellWidget(0, c, choice);
        }
    }
    preview_->setRowCount(shown + 1);
    QStringList lines{QStringLiteral("→")};
    for (int r = 0; r < shown; ++r) {
        const SheetRow& row = table_.rows[r];
        lines << QString::number(row.line);
        for (int c = 0; c < columnCount; ++c) {
            QString text = c < row.cells.size() ? row.cells[c].text : QString();
            text.replace(u'\n', u' ');
            if (text.size() > 80) text = text.left(79) + u'…';
            auto* item = new QTableWidgetItem(text);
            QFont font = item->font();
            font.setBold(header && r == 0);
            item->setFont(font);
            preview_->setItem(r + 1, c, item);
        }
    }
    preview_->setVerticalHeaderLabels(lines);
    preview_->resizeColumnsToContents();
    syncMappings();
    refreshResult();
}

void SpreadsheetImportDialog::syncMappings() {
    for (int c = 0; c < columns_.size(); ++c) {
        auto* choice = qobject_cast<QComboBox*>(preview_->cellWidget(0, c));
        if (!choice) continue;
        const QSignalBlocker block(choice);
        choice->setCurrentIndex(choice->findData(int(columns_[c])));
    }
}

void SpreadsheetImportDialog::refreshResult() {
    result_ = buildRundown(table_, columns_, headerSwitch_->isChecked());
    const qsizetype ok = result_.timers.size(), bad = result_.problems.size();
    QString text = QStringLiteral("%1 timer(s) prêt(s) à importer").arg(ok);
    if (!columns_.contains(RundownColumn::title) || !columns_.contains(RundownColumn::duration))
        text += QStringLiteral(" · choisissez au moins les colonnes Titre et Durée");
    if (bad > 0) text += QStringLiteral(" · %1 ligne(s) illisible(s), laissée(s) de côté :").arg(bad);
    summary_->setText(text);
    problems_->clear();
    for (qsizetype i = 0; i < bad && i < kListedProblems; ++i)
        problems_->addItem(QStringLiteral("Ligne %1 : %2").arg(result_.problems[i].line).arg(result_.problems[i].reason));
    if (bad > kListedProblems) problems_->addItem(QStringLiteral("… et %1 autre(s)").arg(bad - kListedProblems));
    problems_->setVisible(bad > 0);
    skipProblems_->setVisible(bad > 0);
    refreshImportButton();
}

void SpreadsheetImportDialog::refreshImportButton() {
    // The rows are mapped already: ticking the box only decides whether the readable ones may go in.
    importButton_->setEnabled(!result_.timers.isEmpty() && (result_.problems.isEmpty() || skipProblems_->isChecked()));
}

void SpreadsheetImportDialog::chooseSheet(int index) {
    if (!path_ || index == table_.sheetIndex) return;
    setEnabled(false);
    summary_->setText(QStringLiteral("Lecture de la feuille…"));
    QPointer<SpreadsheetImportDialog> self(this);
    QThreadPool::globalInstance()->start([self, path = *path_, index] {
        std::optional<SheetTable> table;
        QString error;
        try {
            table = readSpreadsheetFile(path, index);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, table = std::move(table), error]() mutable {
                if (!self) return;
                self->setEnabled(true);
                if (table) self->setTable(std::move(*table));
                else {
                    showNotice(self, "❌ Feuille illisible: " + error, NoticeKind::error);
                    self->refreshResult();
                }
            },
            Qt::QueuedConnection);
    });
}

void SpreadsheetImportDialog::confirm() {
    if (!replace_->isChecked()) {
        accept_(result_.timers, false);
        accept();
        return;
    }
    QPointer<SpreadsheetImportDialog> self(this);
    ConfirmDialog::ask(
        this, QStringLiteral("Remplacer le rundown"),
        QStringLiteral("Les timers actuels seront remplacés par les %1 timer(s) importé(s).\n\nUne copie de l'ancien "
                       "rundown est gardée et peut être rechargée avec « Importer ».")
            .arg(result_.timers.size()),
        QStringLiteral("Remplacer"), Fill::warning,
        [self](bool yes) {
            if (!yes || !self) return;
            self->accept_(self->result_.timers, true);
            self->accept();
        },
        MaterialIcon::warning);
}

}  // namespace cuevane
