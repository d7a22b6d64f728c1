#pragma once

#include "console/common/card.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace cuevane {

class MqttLink;
class ProviderContainer;
class ToggleSwitch;

// The "Poste de secours" panel: follow the show of the broker panel, this post's name, automatic takeover
// and its delay, and "Prendre la main".
class StandbyControls : public Card {
    Q_OBJECT
public:
    explicit StandbyControls(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();
    void applyFields();

    MqttLink& link_;
    ToggleSwitch* follow_;
    QLabel* followLabel_;
    QLineEdit* station_;
    ToggleSwitch* automatic_;
    QLineEdit* delay_;
    QLabel* status_;
    QPushButton* takeOver_;
};

}  // namespace cuevane
