#pragma once

#include <QAbstractButton>

namespace cuevane {

// The colour choice chip of the message panel: light when not chosen, stronger with a check when chosen.
class ColorChip : public QAbstractButton {
    Q_OBJECT
public:
    ColorChip(const QColor& colour, const QString& label, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    bool selected_ = false;
};

}  // namespace cuevane
