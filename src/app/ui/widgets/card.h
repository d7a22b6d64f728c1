#pragma once

#include <QFrame>

namespace cuevane {

// A rounded panel with a soft border, the base of every panel of the console.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);
    // Tints the card (a light background and a border of that colour), or back to normal with an invalid one.
    void setTint(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
};

}  // namespace cuevane
