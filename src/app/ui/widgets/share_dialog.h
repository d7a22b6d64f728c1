#pragma once

#include <QDialog>

namespace cuevane {

// The viewer address as selectable text with a copy button, a QR code and the address options.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    static ShareDialog* open(QWidget* parent, const QString& url);
    const QString& url() const { return url_; }

private:
    ShareDialog(QWidget* parent, const QString& url);
    QString url_;
};

}  // namespace cuevane
