#pragma once

#include "ui/widgets/card.h"

class QAbstractButton;

namespace cuevane {

class ProviderContainer;
struct ImportResult;

// Saves the rundown and the auto-advance switch to a file and loads them back, after a confirmation.
class ExportImportControls : public Card {
    Q_OBJECT
public:
    explicit ExportImportControls(ProviderContainer& container, QWidget* parent = nullptr);
    void _exportConfiguration();
    void _importConfiguration();

private:
    void confirmImport(const ImportResult& imported);
    ProviderContainer& container_;
    QAbstractButton* importButton_ = nullptr;
};

}  // namespace cuevane
