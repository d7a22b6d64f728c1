/*
 * Declares the panel that starts, stops and shares the viewer server, with the addresses it has
 * loaded and the widgets that its refresh methods redraw.
 */
#pragma once

#include "console/common/card.h"
#include "server/network_info.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace cuevane {

class ProviderContainer;
class ToggleSwitch;

// The operator's panel for the viewer server: status, port, shared interface, start and stop, automatic
// start, and the share dialog.
class ServerControls : public Card {
    Q_OBJECT
public:
    explicit ServerControls(ProviderContainer& container, QWidget* parent = nullptr);

    void _loadLocalIp();
    void _loadNetworkInterfaces();
    void _loadSettings();
    void _onInterfaceChanged(const QString& address);
    void _toggleServer();
    void _showShareDialog();

    // Empty until an interface is found, stored or picked; it may hold an address this machine
    // does not have at the moment.
    const std::optional<QString>& chosenAddress() const { return chosen_; }

private:
    void startServer();
    void refresh();
    void refreshInterfaces();

    ProviderContainer& container_;
    // True from the click on start until startServer ends; it blocks a second start meanwhile.
    bool starting_ = false;
    // The loopback address stands in until _loadLocalIp succeeds.
    QString localIp_ = QStringLiteral("127.0.0.1");
    QList<NetworkInterfaceInfo> interfaces_;
    std::optional<QString> chosen_;

    ToggleSwitch* autoStart_;
    QFrame* strip_;
    QLabel* statusDot_;
    QLabel* statusText_;
    QLineEdit* port_;
    QComboBox* interfaceChoice_;
    QLabel* chosenLine_;
    QPushButton* toggle_;
    QToolButton* share_;
};

}  // namespace cuevane
