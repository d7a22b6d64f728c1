#include "ui/widgets/export_import_controls.h"

#include "platform/file_dialogs.h"
#include "platform/platform_registry.h"
#include "providers/provider_container.h"
#include "providers/room_state_provider.h"
#include "services/storage/export_import_service.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/transient_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QApplication>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace cuevane {


ExportImportControls::ExportImportControls(ProviderContainer& container, QWidget* parent)
    : Card(parent), container_(container) {
    setObjectName(QStringLiteral("exportImportControls"));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    followPixmap(icon, MaterialIcon::importExport, [](const ThemeColors& c) { return c.primary; }, 24);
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
    auto* exportButton = filledButton(QStringLiteral("Exporter"), MaterialIcon::uploadFile, Fill::primary, this,
                                "exportButton");
    auto* importButton = filledButton(QStringLiteral("Importer"), MaterialIcon::download, Fill::success, this,
                                "importButton");
    buttons->addWidget(exportButton, 1);
    buttons->addWidget(importButton, 1);
    importButton_ = importButton;
    layout->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, &ExportImportControls::_exportConfiguration);
    connect(importButton, &QPushButton::clicked, this, &ExportImportControls::_importConfiguration);
}

void ExportImportControls::_exportConfiguration() {
    QPointer<ExportImportControls> self(this);
    const RoomState state = container_.read(roomStateProvider).state();
    ExportImportService service(container_.platform().get<FileDialogs>(), container_.platform().clock());
    try {
        const auto outcome =
            service.exportConfiguration(state.autoAdvance(), state.timers(), {state.countOvertime(), state.plannedStart()});
        if (!self) return;
        if (outcome == ExportImportService::ExportOutcome::written)
            showNotice(this, QStringLiteral("✅ Configuration exportée avec succès"), NoticeKind::success);
        else
            showNotice(this, QStringLiteral("Export annulé"), NoticeKind::warning);
    } catch (const std::exception& e) {
        if (self) showNotice(this, "❌ Erreur lors de l'export: " + QString::fromUtf8(e.what()), NoticeKind::error);
    }
}

void ExportImportControls::_importConfiguration() {
    std::optional<QString> path;
    try {
        ExportImportService service(container_.platform().get<FileDialogs>(), container_.platform().clock());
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
            result = ExportImportService::readImportFile(path);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, result = std::move(result), error] {
                if (!self) return;
                self->importButton_->setEnabled(true);
                if (result)
                    self->confirmImport(*result);
                else
                    showNotice(self, "❌ Erreur lors de l'import: " + error, NoticeKind::error);
            },
            Qt::QueuedConnection);
    });
}

void ExportImportControls::confirmImport(const ImportResult& imported) {
    QPointer<ExportImportControls> self(this);
    const auto count = imported.timers.size();
    ProviderContainer* container = &container_;
    ConfirmDialog::ask(
        this, QStringLiteral("Importer la configuration"),
        QStringLiteral("Cette action va remplacer tous les timers actuels par ceux du fichier importé.\n\n%1 timer(s) "
                       "seront importés.\n\nVoulez-vous continuer ?")
            .arg(count),
        QStringLiteral("Importer"), Fill::success,
        [self, container, imported, count](bool yes) {
            if (!yes) return;
            RoomStateNotifier& room = container->read(roomStateProvider);
            room.replaceAllTimers(imported.timers);
            room.setAutoAdvance(imported.autoAdvance);
            room.setCountOvertime(imported.schedule.countOvertime);
            room.setPlannedStart(imported.schedule.plannedStart);
            if (self)
                showNotice(self, QStringLiteral("✅ Configuration importée: %1 timer(s)").arg(count), NoticeKind::success);
        },
        MaterialIcon::warning);
}

}  // namespace cuevane
