#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace cuevane {

class MqttLink;
class ProviderContainer;
class ServerStatus;

// The controller page's title bar: the logo and name; whether the show's keys act; the badge of a remote
// action; the server's status and, when the show goes through a broker, the broker's; the share and
// configuration buttons.
class ControllerTitleBar : public QWidget {
    Q_OBJECT
public:
    ControllerTitleBar(ProviderContainer& container, QWidget* parent);

    // Whether Space, ← and → act on the show, seen wherever the page is scrolled.
    void setShortcutsActive(bool active);

signals:
    void shareRequested();
    void configurationRequested();

private:
    void refreshServerStatus();
    void refreshBrokerStatus();

    ServerStatus& serverStatus_;
    MqttLink& mqtt_;
    QLabel* brokerDot_ = nullptr;
    QLabel* brokerText_ = nullptr;
    bool shortcutsActive_ = false;
    QLabel* shortcutIndicator_ = nullptr;
    QLabel* remoteIndicator_ = nullptr;
    QLabel* statusDot_ = nullptr;
    QLabel* statusText_ = nullptr;
    QToolButton* shareButton_ = nullptr;
};

}  // namespace cuevane
