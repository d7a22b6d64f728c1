#pragma once

#include "console/common/card.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cuevane {

class MqttLink;
class ProviderContainer;
class ToggleSwitch;

// The "Réseau de spectacle (MQTT)" panel: the switch, the broker (address, port, TLS and its authority,
// user name and password), the show's name and its key (copied from the writer, pasted on a standby; its
// check turned off only on purpose), and the connection in words.
class MqttControls : public Card {
    Q_OBJECT
public:
    explicit MqttControls(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();
    // Applies what the fields say; a refusal is said and the fields go back to what is in use.
    void applyFields(bool enabled);

    ProviderContainer& container_;
    MqttLink& link_;
    ToggleSwitch* enabled_;
    QLineEdit* host_;
    QLineEdit* port_;
    QCheckBox* tls_;
    QLineEdit* caFile_;
    QPushButton* chooseCa_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* show_;
    QLineEdit* key_;
    QPushButton* copyKey_;
    QPushButton* newKey_;
    QCheckBox* checkKey_;
    QLabel* keyWarning_;
    QLabel* status_;
};

}  // namespace cuevane
