#pragma once

#include <QDialog>

class QPushButton;

namespace cuevane {

// The viewer address as selectable text with a copy button, a QR code and the address options; the agenda
// and clock addresses likewise.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    // standby: a standby's "host:port"; then the addresses that fall back to it are offered too.
    static ShareDialog* open(QWidget* parent, const QString& url, const QString& standby = QString());
    const QString& url() const { return url_; }

private:
    ShareDialog(QWidget* parent, const QString& url, const QString& standby);
    QPushButton* copyButton(const QString& address, QWidget* parent, const char* name);
    QString url_;
};

}  // namespace cuevane
