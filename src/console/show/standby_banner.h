#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace cuevane {

class MqttLink;

// Across the console of a standby: whom it follows and whether that post is online, a warning when the two
// clocks differ, and "Prendre la main" (asked first, "Annuler" by default). Hidden while this post writes.
class StandbyBanner : public QFrame {
    Q_OBJECT
public:
    StandbyBanner(MqttLink& link, QWidget* parent = nullptr);

    // Asks, then takes over: the banner's button and the configuration's.
    static void askTakeOver(QWidget* parent, MqttLink& link);

private:
    void refresh();

    MqttLink& link_;
    QLabel* text_;
    QLabel* clock_;
    QPushButton* takeOver_;
};

}  // namespace cuevane
