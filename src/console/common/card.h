#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;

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

// A panel's heading row: its icon in the primary colour and its title in bold; the caller adds what goes on
// the right (a switch).
QHBoxLayout* cardHeading(QWidget* card, char16_t glyph, const QString& title);
// Text shown as typed (never markup), wrapped; muted: in the secondary text colour.
QLabel* plainText(const QString& text, QWidget* parent, bool muted = false);

}  // namespace cuevane
