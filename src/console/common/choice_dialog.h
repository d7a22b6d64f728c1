#pragma once

#include <QDialog>
#include <functional>
#include <vector>

namespace cuevane {

// A question answered by one of a few buttons. Window-modal and asynchronous; `done` gets the answer of the
// button pressed, or an empty text when the dialog is dismissed.
class ChoiceDialog : public QDialog {
    Q_OBJECT
public:
    struct Choice {
        QString label;
        QString answer;
        char16_t icon = 0;
        const char* objectName = nullptr;
    };
    static ChoiceDialog* ask(QWidget* parent, const QString& title, const QString& text, const std::vector<Choice>& choices,
                             std::function<void(const QString&)> done);

private:
    ChoiceDialog(QWidget* parent, const QString& title, const QString& text, const std::vector<Choice>& choices);
    QString answer_;
};

}  // namespace cuevane
