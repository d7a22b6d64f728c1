#pragma once

#include <QWidget>

namespace cuevane {

// A QR code of a text: error correction L, version by length, black square modules on white.
class QrView : public QWidget {
    Q_OBJECT
public:
    explicit QrView(const QString& text, int size = 200, int margin = 10, QWidget* parent = nullptr);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int margin_;
};

}  // namespace cuevane
