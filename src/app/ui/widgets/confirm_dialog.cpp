#include "ui/widgets/confirm_dialog.h"

#include "ui/theme/icons.h"
#include "ui/theme/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                             const QColor& confirmColor, char16_t titleIcon, const QColor& titleIconColor)
    : QDialog(parent) {
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QHBoxLayout;
    if (titleIcon) {
        auto* icon = new QLabel;
        icon->setPixmap(materialPixmap(titleIcon, titleIconColor, 28));
        heading->addWidget(icon);
    }
    auto* titleLabel = headingLabel(title, 1.35, this);
    titleLabel->setObjectName(QStringLiteral("confirmTitle"));
    heading->addWidget(titleLabel, 1);
    layout->addLayout(heading);
    auto* body = new QLabel(text);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    body->setMinimumWidth(380);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    auto* confirm = new QPushButton(confirmText);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px;"
                                          " padding: 6px 16px; font-weight: 600; }")
                               .arg(confirmColor.name()));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    cancel->setDefault(true);
}

ConfirmDialog* ConfirmDialog::ask(QWidget* parent, const QString& title, const QString& text,
                                  const QString& confirmText, const QColor& confirmColor,
                                  std::function<void(bool)> done, char16_t titleIcon, const QColor& titleIconColor) {
    auto* dialog = new ConfirmDialog(parent, title, text, confirmText, confirmColor, titleIcon, titleIconColor);
    connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int result) {
        if (done) done(result == QDialog::Accepted);
    });
    dialog->open();
    return dialog;
}

}  // namespace cuevane
