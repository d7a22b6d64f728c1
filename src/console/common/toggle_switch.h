#pragma once

#include <QAbstractButton>

namespace cuevane {

// A switch that shows a value it is given; a click only asks for the other value (toggleRequested), so
// it always shows the state, never a guess of its own.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    void setValue(bool on);
    bool value() const { return value_; }
    QSize sizeHint() const override { return {46, 26}; }

signals:
    void toggleRequested(bool newValue);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool value_ = false;
};

}  // namespace cuevane
