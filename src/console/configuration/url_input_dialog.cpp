/*
 * Builds a window-modal dialog around one text field and hands its outcome to a callback instead
 * of returning it. Callers go through ask(), since the constructor is private: it creates the
 * dialog, connects the callback, opens it and returns at once. Both buttons end in
 * QDialog::finished, where the text is read while the field still exists. The dialog then deletes
 * itself, so the returned pointer is good only until it closes.
 */
#include "console/configuration/url_input_dialog.h"

#include "console/common/buttons.h"
#include "console/theme/text_styles.h"
#include "console/theme/themed.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// The size is relative to the inherited font, so a 10 pt label becomes 9 pt; this relies on a font
// sized in points. Plain text keeps the string from being read as rich text.
QLabel* smallLabel(const QString& text, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    f.setBold(bold);
    label->setFont(f);
    return label;
}
}  // namespace

UrlInputDialog::UrlInputDialog(QWidget* parent, const QString& title, const QString& hint,
                               const std::optional<QString>& initialUrl)
    : QDialog(parent) {
    setObjectName(QStringLiteral("urlInputDialog"));
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(title, 1.35, this));
    layout->addWidget(smallLabel(QStringLiteral("URL de l'image"), this));
    _controller = new QLineEdit(initialUrl.value_or(QString()), this);
    _controller->setObjectName(QStringLiteral("urlField"));
    // The hint shows only while the field is empty; an initial address hides it.
    _controller->setPlaceholderText(hint);
    _controller->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    _controller->setMinimumWidth(420);
    layout->addWidget(_controller);
    layout->addWidget(smallLabel(QStringLiteral("L'image doit être accessible publiquement sur internet."), this));
    layout->addWidget(smallLabel(QStringLiteral("Exemples:"), this, true));
    layout->addWidget(smallLabel(QStringLiteral("• https://example.com/images/logo.png"), this));
    layout->addWidget(smallLabel(QStringLiteral("• https://images.example.org/photos/scene.jpg"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    auto* validate = new QPushButton(QStringLiteral("Valider"), this);
    validate->setObjectName(QStringLiteral("validateButton"));
    followTheme(validate, [validate] { validate->setStyleSheet(filledStyle(Fill::primary, 6)); });
    buttons->addWidget(cancel);
    buttons->addWidget(validate);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(validate, &QPushButton::clicked, this, &QDialog::accept);
    _controller->setFocus();
}

UrlInputDialog* UrlInputDialog::ask(QWidget* parent, const QString& title, const QString& hint,
                                    const std::optional<QString>& initialUrl,
                                    std::function<void(const std::optional<QString>&)> done) {
    auto* dialog = new UrlInputDialog(parent, title, hint, initialUrl);
    connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (!done) return;
        // Accepting a field of spaces gives an empty string, not nullopt, so the callback must
        // expect both. Escape counts as a rejection and takes the other branch.
        if (result == QDialog::Accepted) done(dialog->_controller->text().trimmed());
        else done(std::nullopt);
    });
    dialog->open();
    dialog->_controller->setFocus();
    return dialog;
}

}  // namespace cuevane
