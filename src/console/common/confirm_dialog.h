#pragma once

#include "console/theme/themed.h"

#include <QDialog>
#include <functional>

namespace cuevane {

// A question with "Annuler" (or a named way to keep things as they are) and a coloured confirming button.
// Window-modal and asynchronous: the show, the server and the viewers go on while it is open. `done` gets
// true only for the confirming button; the other one, Return, Escape and closing the dialog give false.
// Texts are shown as they are, never as markup.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    static ConfirmDialog* ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                              Fill confirmFill, std::function<void(bool)> done, char16_t titleIcon = 0,
                              const QString& keepText = QStringLiteral("Annuler"));
    void setText(const QString& text);

private:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& confirmText, Fill confirmFill,
                  char16_t titleIcon, const QString& keepText);
};

}  // namespace cuevane
