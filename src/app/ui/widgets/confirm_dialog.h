#pragma once

#include <QColor>
#include <QDialog>
#include <functional>

namespace cuevane {

// A question with "Annuler" and a coloured confirming button. Window-modal and asynchronous: the show,
// the server and the viewers go on while it is open. `done` gets true only for the confirming button;
// "Annuler", Escape and closing the dialog give false.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    static ConfirmDialog* ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                              const QColor& confirmColor, std::function<void(bool)> done, char16_t titleIcon = 0,
                              const QColor& titleIconColor = QColor());

private:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                  const QColor& confirmColor, char16_t titleIcon, const QColor& titleIconColor);
};

}  // namespace cuevane
