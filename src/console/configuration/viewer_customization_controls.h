#pragma once

#include "console/common/card.h"
#include "core/models/viewer_customization.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace cuevane {

class ElidedLabel;
class ProviderContainer;
class RoomStateNotifier;
class ToggleSwitch;

// How the viewers look: logo (file or web address, corner, size), background image, clock and timecode
// lines, reset (undone by Ctrl+Z or the same button for a while) and preview. Every change is a copy of the current customization
// with one field changed, through RoomStateNotifier::updateCustomization.
class ViewerCustomizationControls : public Card {
    Q_OBJECT
public:
    explicit ViewerCustomizationControls(ProviderContainer& container, QWidget* parent = nullptr);

    void _pickLogo();
    void _pickBackground();
    void _pickLogoFile();
    void _pickBackgroundFile();
    void _pickLogoUrl();
    void _pickBackgroundUrl();
    void _updateLogoPosition(const QString& value);
    void _updateLogoScale();
    void _clearCustomization();
    // What the last "Réinitialiser" removed, put back (Ctrl+Z, or the button while it says so).
    void undoReset();
    void _previewViewer();
    void removeLogo();
    void removeBackground();

private:
    enum class Slot { logo, background };
    void pick(Slot slot);
    void pickFile(Slot slot);
    void pickUrl(Slot slot);
    void remove(Slot slot);
    void setUrl(Slot slot, const std::optional<QString>& url);
    void refresh();

    ProviderContainer& container_;
    RoomStateNotifier& room_;
    ViewerCustomizationPtr shown_;
    QString _logoPosition = QStringLiteral("top-left");
    void _checkLogoScale();

    QWidget* logoInfo_;
    ElidedLabel* logoInfoText_;
    QPushButton* logoButton_;
    QToolButton* removeLogo_;
    QWidget* logoSettings_;
    QLineEdit* _scaleController;
    QComboBox* position_;
    QWidget* backgroundInfo_;
    ElidedLabel* backgroundInfoText_;
    QPushButton* backgroundButton_;
    QToolButton* removeBackground_;
    ToggleSwitch* showTime_;
    ToggleSwitch* showTimecode_;
    QPushButton* resetButton_ = nullptr;
    // The customization before the last reset, while it can still be put back.
    ViewerCustomizationPtr beforeReset_;
    QTimer* undoWindow_ = nullptr;
};

}  // namespace cuevane
