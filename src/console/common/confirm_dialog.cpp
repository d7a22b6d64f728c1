/*
 * Asks a yes-or-no question and reports the answer through a callback. The constructor builds the
 * dialog and ties its two buttons to reject() and accept(); ask() opens it and turns the finished
 * signal into true or false. The text can be replaced while the dialog is open. The dialog deletes
 * itself on closing, so a caller that keeps the pointer for setText() must notice when it is gone.
 */
#include "console/common/confirm_dialog.h"

#include "console/common/buttons.h"
#include "console/theme/icons.h"
#include "console/theme/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                             Fill confirmFill, char16_t titleIcon, const QString& keepText)
    // The window's child, not the asking widget's: a coloured banner's or card's style sheet ("its labels in
    // white") would reach the dialog's labels and draw them white on the dialog's white.
    : QDialog(parent ? parent->window() : nullptr) {
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QHBoxLayout;
    // A glyph of 0 means no icon, and the title then takes the whole row.
    if (titleIcon) {
        auto* icon = new QLabel;
        followPixmap(
            icon, titleIcon, [](const ThemeColors& c) { return c.warningText; }, 28);
        heading->addWidget(icon);
    }
    auto* titleLabel = headingLabel(title, 1.35, this);
    titleLabel->setObjectName(QStringLiteral("confirmTitle"));
    heading->addWidget(titleLabel, 1);
    // The widgets created without a parent become the dialog's children when their row joins its
    // layout, and are deleted with it.
    layout->addLayout(heading);
    auto* body = new QLabel(text);
    body->setTextFormat(Qt::PlainText);
    // setText() finds the label by this name, so the two must change together.
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    body->setMinimumWidth(380);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(keepText);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    auto* confirm = new QPushButton(confirmText);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    // The sheet holds fixed colours, so it is built again through the theme callback rather than
    // set once.
    followTheme(confirm, [confirm, confirmFill] { confirm->setStyleSheet(filledStyle(confirmFill, 6)); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Return presses the default button, so a key struck as the dialog opens keeps things as they
    // are.
    cancel->setDefault(true);
}

ConfirmDialog* ConfirmDialog::ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                                  Fill confirmFill, std::function<void(bool)> done, char16_t titleIcon, const QString& keepText) {
    auto* dialog = new ConfirmDialog(parent, title, text, confirmText, confirmFill, titleIcon, keepText);
    // Every way of closing ends in finished, so the callback runs once whichever is used; only
    // accept() gives the Accepted result, and Escape counts as a rejection.
    connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int result) {
        if (done) done(result == QDialog::Accepted);
    });
    dialog->open();
    return dialog;
}

void ConfirmDialog::setText(const QString& text) {
    // An unchanged text is skipped, so frequent calls do not make the dialog lay itself out again
    // for nothing.
    if (auto* body = findChild<QLabel*>(QStringLiteral("confirmText")); body && body->text() != text) body->setText(text);
}

}  // namespace cuevane
