#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;

namespace cuevane {

// Asks for the web address of an image. "Valider" gives the field's text without surrounding blanks,
// "Annuler" or dismissing gives nothing.
class UrlInputDialog : public QDialog {
    Q_OBJECT
public:
    static UrlInputDialog* ask(QWidget* parent, const QString& title, const QString& hint,
                               const std::optional<QString>& initialUrl, std::function<void(const std::optional<QString>&)> done);
    QLineEdit* field() const { return _controller; }

private:
    UrlInputDialog(QWidget* parent, const QString& title, const QString& hint, const std::optional<QString>& initialUrl);
    QLineEdit* _controller;
};

}  // namespace cuevane
