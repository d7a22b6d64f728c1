#pragma once

#include "console/common/card.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace cuevane {

class ProviderContainer;
class RemoteControlService;
class ToggleSwitch;

// The "Contrôle à distance" panel: the switch, the key (copy, new key), the OSC port and the senders allowed
// to use it, and an example request.
class RemoteControlControls : public Card {
    Q_OBJECT
public:
    explicit RemoteControlControls(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();

    ProviderContainer& container_;
    RemoteControlService& service_;
    ToggleSwitch* enabled_;
    QLabel* key_;
    QPushButton* copy_;
    QPushButton* newKey_;
    QLineEdit* port_;
    QLineEdit* senders_;
    QLabel* status_;
    QLabel* example_;
};

}  // namespace cuevane
