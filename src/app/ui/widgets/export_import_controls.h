#pragma once

#include "ui/widgets/card.h"

namespace cuevane {

class ProviderContainer;

// Saves the rundown and the auto-advance switch to a file and loads them back, after a confirmation.
class ExportImportControls : public Card {
    Q_OBJECT
public:
    explicit ExportImportControls(ProviderContainer& container, QWidget* parent = nullptr);
    void _exportConfiguration();
    void _importConfiguration();

private:
    ProviderContainer& container_;
};

}  // namespace cuevane
