/*
 * Shows a question with one button per choice and hands the chosen answer to a callback. A click
 * stores its answer and accepts the dialog; the finished signal, which a dismissal also raises,
 * then passes on whatever is stored.
 */
#include "console/common/choice_dialog.h"

#include "console/theme/icons.h"
#include "console/theme/text_styles.h"
#include "console/theme/themed.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

ChoiceDialog::ChoiceDialog(QWidget* parent, const QString& title, const QString& text, const std::vector<Choice>& choices)
    : QDialog(parent) {
    setObjectName(QStringLiteral("choiceDialog"));
    setWindowTitle(title);
    // The dialog deletes itself once closed, so the pointer that ask() returns is good only until
    // then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(title, 1.35, this));
    auto* body = new QLabel(text, this);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setMinimumWidth(360);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const Choice& c : choices) {
        auto* button = new QPushButton(c.label, this);
        if (c.objectName) button->setObjectName(QString::fromLatin1(c.objectName));
        if (c.icon)
            followIcon(
                button, c.icon, [](const ThemeColors& t) { return t.primary; }, 18);
        // The answer "cancel" changes only the look of its button: it reaches the callback like
        // any other answer.
        button->setFlat(c.answer == QLatin1String("cancel"));
        connect(button, &QPushButton::clicked, this, [this, answer = c.answer] {
            // Stored before accept(), which raises finished at once and so runs the handler that
            // reads it. The answer is captured by copy because the list of choices may be gone by
            // the time of the click.
            answer_ = answer;
            accept();
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}

ChoiceDialog* ChoiceDialog::ask(QWidget* parent, const QString& title, const QString& text, const std::vector<Choice>& choices,
                                std::function<void(const QString&)> done) {
    auto* dialog = new ChoiceDialog(parent, title, text, choices);
    // The result code is ignored: after Escape, answer_ is still empty, and that is what tells a
    // dismissal from a choice.
    connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int) {
        if (done) done(dialog->answer_);
    });
    dialog->open();
    return dialog;
}

}  // namespace cuevane
