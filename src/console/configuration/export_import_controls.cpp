/*
 * Moves timers in and out of the show as whole configurations, spreadsheets and pasted cells.
 * Files are chosen and the room is changed on the GUI thread; imports are read, and the rundown is
 * written, on the thread pool, with the outcome sent back through a queued call. The panel may be
 * destroyed in between, so those callbacks test a QPointer before they use it. An import passes
 * through a preview or a question before the room changes, and the configuration export alone does
 * its whole work within the click.
 */
#include "console/configuration/export_import_controls.h"

#include "console/common/buttons.h"
#include "console/common/confirm_dialog.h"
#include "console/common/transient_notice.h"
#include "console/configuration/spreadsheet_import_dialog.h"
#include "console/theme/icons.h"
#include "console/theme/theme.h"
#include "core/support/log.h"
#include "core/support/memory.h"
#include "platform/clock.h"
#include "platform/file_dialogs.h"
#include "platform/platform_registry.h"
#include "platform/standard_directories.h"
#include "server/server_provider.h"
#include "show/rules/quit_question.h"
#include "show/state/provider_container.h"
#include "show/state/room_state_provider.h"
#include "show/storage/export_import_service.h"
#include "show/storage/rundown_backup.h"
#include "spreadsheet/rundown_export.h"
#include "spreadsheet/spreadsheet_file.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace cuevane {

ExportImportControls::ExportImportControls(ProviderContainer& container, QWidget* parent) : Card(parent), container_(container) {
    setObjectName(QStringLiteral("exportImportControls"));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    followPixmap(
        icon, MaterialIcon::importExport, [](const ThemeColors& c) { return c.primary; }, 24);
    auto* title = new QLabel(QStringLiteral("Export / Import"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    head->addWidget(icon);
    head->addWidget(title);
    head->addStretch();
    layout->addLayout(head);
    auto* description = new QLabel(QStringLiteral("Sauvegardez ou chargez votre configuration complète"), this);
    QFont small = description->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    description->setFont(small);
    followTextColor(description, [](const ThemeColors& c) { return c.mutedText; });
    layout->addWidget(description);
    auto* buttons = new QHBoxLayout;
    auto* exportButton = filledButton(QStringLiteral("Exporter"), MaterialIcon::uploadFile, Fill::primary, this, "exportButton");
    auto* importButton = filledButton(QStringLiteral("Importer"), MaterialIcon::download, Fill::success, this, "importButton");
    buttons->addWidget(exportButton, 1);
    buttons->addWidget(importButton, 1);
    // Kept as a member because _importConfiguration() disables it during a read; the export button
    // next to it is never changed after this.
    importButton_ = importButton;
    layout->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, &ExportImportControls::_exportConfiguration);
    connect(importButton, &QPushButton::clicked, this, &ExportImportControls::_importConfiguration);

    auto* sheetTitle = new QLabel(QStringLiteral("Rundown et tableur (CSV, XLSX, ODS)"), this);
    sheetTitle->setFont(small);
    followTextColor(sheetTitle, [](const ThemeColors& c) { return c.mutedText; });
    layout->addWidget(sheetTitle);
    auto* sheets = new QHBoxLayout;
    spreadsheetButton_ = filledButton(QStringLiteral("Importer un tableur"), MaterialIcon::download, Fill::success, this,
                                      "importSpreadsheetButton");
    pasteButton_ = filledButton(QStringLiteral("Coller depuis un tableur"), MaterialIcon::download, Fill::success, this,
                                "pasteSpreadsheetButton");
    exportRundownButton_ =
        filledButton(QStringLiteral("Exporter le rundown"), MaterialIcon::uploadFile, Fill::primary, this, "exportRundownButton");
    sheets->addWidget(spreadsheetButton_, 1);
    sheets->addWidget(pasteButton_, 1);
    sheets->addWidget(exportRundownButton_, 1);
    layout->addLayout(sheets);
    connect(spreadsheetButton_, &QAbstractButton::clicked, this, &ExportImportControls::importSpreadsheet);
    connect(pasteButton_, &QAbstractButton::clicked, this, &ExportImportControls::pasteSpreadsheet);
    connect(exportRundownButton_, &QAbstractButton::clicked, this, &ExportImportControls::exportRundown);
}

// Only picks the source and leaves the rest to readThenPreview(). The reading function runs on a
// worker thread, so it holds its own copy of the path and touches no widget.
void ExportImportControls::importSpreadsheet() {
    const auto path = container_.platform().get<FileDialogs>().openFile(
        QStringLiteral("Importer un tableur"),
        {QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("txt"), QStringLiteral("xlsx"), QStringLiteral("ods")});
    if (!path) {
        showNotice(this, QStringLiteral("Import annulé"), NoticeKind::warning);
        return;
    }
    readThenPreview(spreadsheetButton_, QStringLiteral("Fichier : ") + QFileInfo(*path).fileName(), *path,
                    [path = *path] { return readSpreadsheetFile(path); });
}

void ExportImportControls::pasteSpreadsheet() {
    // The clipboard may only be used on the GUI thread, so its text is fetched here and the worker
    // gets a copy.
    const QString text = QApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) {
        showNotice(this, QStringLiteral("Le presse-papiers ne contient pas de cellules: copiez des lignes dans le tableur"),
                   NoticeKind::warning);
        return;
    }
    // Pasted cells have no file behind them, hence no path.
    readThenPreview(pasteButton_, QStringLiteral("Cellules collées depuis un tableur"), std::nullopt,
                    [text] { return readPastedCells(text); });
}

// Shared by the file and the paste import: blocks the button, runs `read` on the thread pool, then
// returns to the GUI thread to restore the button and open the preview. `read` signals failure by
// throwing. The outcome is an error notice, a warning for a table without rows, or the dialog,
// whose answer goes to applySpreadsheetImport().
void ExportImportControls::readThenPreview(QAbstractButton* button, const QString& sourceLabel,
                                           const std::optional<QString>& path, std::function<SheetTable()> read) {
    // A large sheet is read on a worker thread: the console keeps running the show meanwhile.
    button->setEnabled(false);
    // Saved to be put back after the read. The button is already disabled, so a second click
    // cannot store "Lecture…" as the label to restore.
    const QString label = button->text();
    button->setText(QStringLiteral("Lecture…"));
    // A QPointer turns null when its object is destroyed. The worker merely passes these along;
    // they are tested on the GUI thread, where widgets are destroyed, so the answer cannot go
    // stale between the test and the use.
    QPointer<ExportImportControls> self(this);
    QPointer<QAbstractButton> guard(button);
    QThreadPool::globalInstance()->start([self, guard, label, sourceLabel, path, read = std::move(read)] {
        std::optional<SheetTable> table;
        QString error;
        // An exception that left the worker function would end the program, so it is turned into
        // text here. `table` then stays unset, which is how the callback recognises the failure.
        try {
            table = read();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        releaseFreedMemory();
        // qApp as context makes the call run on the GUI thread without the worker having to use
        // the panel, which may no longer exist.
        QMetaObject::invokeMethod(
            qApp,
            [self, guard, label, sourceLabel, path, table = std::move(table), error]() mutable {
                // Done before the outcome is looked at, so a failed or empty read also leaves a
                // usable button.
                if (guard) {
                    guard->setEnabled(true);
                    guard->setText(label);
                }
                if (!self) return;
                if (!table) {
                    showNotice(self, "❌ Tableur illisible: " + error, NoticeKind::error);
                    return;
                }
                if (table->rows.isEmpty()) {
                    showNotice(self, QStringLiteral("Le tableur ne contient aucune ligne"), NoticeKind::warning);
                    return;
                }
                // Taken out of the panel so that the dialog can still ask what is at stake after
                // the panel is gone. The container must therefore outlive the dialog.
                ProviderContainer* container = &self->container_;
                SpreadsheetImportDialog::open(
                    self->window(), sourceLabel, path, std::move(*table),
                    [self](const TimerList& timers, bool replace) {
                        // An answer that arrives after the panel was destroyed changes nothing.
                        if (self) self->applySpreadsheetImport(timers, replace);
                    },
                    [container] {
                        // Worked out when the dialog asks, not when it opens, so it reflects the
                        // room and the connected clients at that moment.
                        return showAtStake(container->read(roomStateProvider).state(),
                                           container->read(serverProvider).state().clientCount());
                    });
            },
            Qt::QueuedConnection);
    });
}

// Appending keeps the present timers, so it needs no copy. Replacing first writes the old rundown
// to a file, and a failure there stops everything with the room untouched. Success is announced
// only if the room's method returns true.
void ExportImportControls::applySpreadsheetImport(const TimerList& timers, bool replace) {
    RoomStateNotifier& room = container_.read(roomStateProvider);
    if (!replace) {
        if (room.appendTimers(timers))
            showNotice(this, QStringLiteral("✅ %1 timer(s) ajouté(s) à la fin du rundown").arg(timers.size()),
                       NoticeKind::success);
        return;
    }
    QString copy;
    try {
        // Has to come before replaceAllTimers(): afterwards the room no longer holds the old
        // rundown to copy.
        copy = keepRundownBeforeReplace(container_.platform().get<StandardDirectories>().applicationSupportDirectory(),
                                        room.state(), container_.platform().clock().nowUs());
    } catch (const std::exception& e) {
        showNotice(this, "❌ Rundown non remplacé: copie de l'ancien impossible: " + QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return;
    }
    if (room.replaceAllTimers(timers))
        showNotice(this,
                   QStringLiteral("✅ Rundown remplacé: %1 timer(s) · ancien rundown gardé dans %2")
                       .arg(timers.size())
                       .arg(QFileInfo(copy).fileName()),
                   NoticeKind::success);
}

void ExportImportControls::exportRundown() {
    // Taken before the file dialog opens, so the file holds the rundown as it was at the click,
    // even if timers change while a name is being chosen. The worker then uses this copy and never
    // reads the room.
    const TimerList timers = container_.read(roomStateProvider).state().timers();
    auto path = container_.platform().get<FileDialogs>().saveFile(
        QStringLiteral("Exporter le rundown"), QStringLiteral("rundown.csv"), {QStringLiteral("csv"), QStringLiteral("xlsx")});
    if (!path) {
        showNotice(this, QStringLiteral("Export annulé"), NoticeKind::warning);
        return;
    }
    // A name without an extension becomes a CSV file: "soir" turns into "soir.csv", while
    // "soir.xlsx" stays as it is.
    if (QFileInfo(*path).suffix().isEmpty()) *path += QStringLiteral(".csv");
    // Blocked until the callback runs, so two exports started here cannot write at the same time.
    exportRundownButton_->setEnabled(false);
    QPointer<ExportImportControls> self(this);
    QThreadPool::globalInstance()->start([self, timers, path = *path] {
        // Stays empty when the file was written; the callback tells success from failure by that.
        QString error;
        try {
            exportRundownFile(path, timers);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, error, path, count = timers.size()] {
                if (!self) return;
                // The button is a child of the panel, so the test of `self` just above covers it
                // too.
                self->exportRundownButton_->setEnabled(true);
                if (error.isEmpty())
                    showNotice(
                        self, QStringLiteral("✅ Rundown exporté: %1 timer(s) dans %2").arg(count).arg(QFileInfo(path).fileName()),
                        NoticeKind::success);
                else {
                    log("Erreur lors de l'export du rundown: " + error);
                    showNotice(self, "❌ Erreur lors de l'export: " + error, NoticeKind::error);
                }
            },
            Qt::QueuedConnection);
    });
}

// Runs on the calling thread from start to end, so a failure is caught right here. The service is
// given the file dialogs, and a modal dialog keeps the event loop going: the panel may be gone
// when the call returns, hence the tests of `self` before `this` is used.
void ExportImportControls::_exportConfiguration() {
    QPointer<ExportImportControls> self(this);
    // A copy, so the exported timers and settings belong to one moment even if the show moves on
    // while a file is chosen.
    const RoomState state = container_.read(roomStateProvider).state();
    ExportImportService service(container_.platform().get<FileDialogs>(), container_.platform().clock());
    try {
        const auto outcome =
            service.exportConfiguration(state.autoAdvance(), state.timers(), {state.countOvertime(), state.plannedStart()});
        if (!self) return;
        if (outcome == ExportImportService::ExportOutcome::written)
            showNotice(this, QStringLiteral("✅ Configuration exportée avec succès"), NoticeKind::success);
        else showNotice(this, QStringLiteral("Export annulé"), NoticeKind::warning);
    } catch (const std::exception& e) {
        if (self) showNotice(this, "❌ Erreur lors de l'export: " + QString::fromUtf8(e.what()), NoticeKind::error);
    }
}

// Chooses the file here, reads it on a worker thread and hands the result to confirmImport(). The
// room stays as it is until the user has agreed.
void ExportImportControls::_importConfiguration() {
    std::optional<QString> path;
    try {
        ExportImportService service(container_.platform().get<FileDialogs>(), container_.platform().clock());
        // An unset path means the user cancelled, while a failure arrives as an exception; the two
        // lead to different notices.
        path = service.chooseImportFile();
    } catch (const std::exception& e) {
        showNotice(this, "❌ Erreur lors de l'import: " + QString::fromUtf8(e.what()), NoticeKind::error);
        return;
    }
    if (!path) {
        showNotice(this, QStringLiteral("Import annulé"), NoticeKind::warning);
        return;
    }
    // A large file is read and decoded on a worker thread: the console keeps running the show meanwhile.
    importButton_->setEnabled(false);
    QPointer<ExportImportControls> self(this);
    QThreadPool::globalInstance()->start([self, path = *path] {
        std::optional<ImportResult> result;
        QString error;
        try {
            // Called without a service object, so the worker depends on neither the panel nor the
            // container, only on its copy of the path.
            result = ExportImportService::readImportFile(path);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, result = std::move(result), error] {
                if (!self) return;
                // Released before the question is asked, and after a failed read as well, so
                // another file can be tried.
                self->importButton_->setEnabled(true);
                if (result) self->confirmImport(*result);
                else showNotice(self, "❌ Erreur lors de l'import: " + error, NoticeKind::error);
            },
            Qt::QueuedConnection);
    });
}

// Asks before replacing the timers, stating how many will come in. The text from showAtStake(), if
// there is one, is added as a last paragraph. It is worked out once, as the question is built,
// unlike in the spreadsheet preview, which gets a function to call.
void ExportImportControls::confirmImport(const ImportResult& imported) {
    QPointer<ExportImportControls> self(this);
    const auto count = imported.timers.size();
    ProviderContainer* container = &container_;
    const QString stake =
        showAtStake(container_.read(roomStateProvider).state(), container_.read(serverProvider).state().clientCount());
    // The answer's handler holds its own copy of `imported`, because the caller's result may be
    // gone by the time the user answers.
    ConfirmDialog::ask(
        this, QStringLiteral("Importer la configuration"),
        QStringLiteral("Cette action va remplacer tous les timers actuels par ceux du fichier importé.\n\n%1 timer(s) "
                       "seront importés.\n\nVoulez-vous continuer ?")
                .arg(count) +
            (stake.isEmpty() ? QString() : "\n\n" + stake),
        QStringLiteral("Importer"), Fill::success,
        [self, container, imported, count](bool yes) {
            // Declining leaves the room as it was and shows no notice.
            if (!yes) return;
            // The room is reached through the container, not the panel, so a yes still counts if
            // the panel has been destroyed meanwhile; only the notice needs `self`.
            RoomStateNotifier& room = container->read(roomStateProvider);
            room.replaceAllTimers(imported.timers);
            room.setAutoAdvance(imported.autoAdvance);
            room.setCountOvertime(imported.schedule.countOvertime);
            room.setPlannedStart(imported.schedule.plannedStart);
            if (self) showNotice(self, QStringLiteral("✅ Configuration importée: %1 timer(s)").arg(count), NoticeKind::success);
        },
        MaterialIcon::warning);
}

}  // namespace cuevane
