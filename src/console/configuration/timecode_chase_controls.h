#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace cuevane {

class ProviderContainer;
class TimecodeChase;
class ToggleSwitch;

// "Suivre le timecode": the switch, the protocol and the optional sender whose readings drive the show.
class TimecodeChaseControls : public QWidget {
    Q_OBJECT
public:
    explicit TimecodeChaseControls(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();
    void storeSource();

    TimecodeChase& chase_;
    ToggleSwitch* switch_ = nullptr;
    QComboBox* protocol_ = nullptr;
    QLineEdit* sender_ = nullptr;
};

}  // namespace cuevane
