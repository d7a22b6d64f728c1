/*
 * Builds the panel that edits how the viewers look and keeps it in step with the room state. User
 * actions write a new customization to the room, whose change signal leads back to refresh(),
 * which sets the buttons, address boxes and switches from that state. The scale field and the
 * position list keep their own values, so code that changes those settings must set them as well.
 * Image choices go through a dialog, then either an address dialog or a file copy on a worker
 * thread. A reset keeps the former customization for thirty seconds so that it can be restored.
 */
#include "console/configuration/viewer_customization_controls.h"

#include "console/common/buttons.h"
#include "console/common/choice_dialog.h"
#include "console/common/elided_label.h"
#include "console/common/switch_row.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/configuration/url_input_dialog.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "core/support/json.h"
#include "core/support/log.h"
#include "platform/file_dialogs.h"
#include "platform/platform_registry.h"
#include "platform/standard_directories.h"
#include "platform/url_launcher.h"
#include "server/file_hosting_service.h"
#include "server/server_provider.h"
#include "show/state/provider_container.h"
#include "show/state/room_state_provider.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace cuevane {

namespace {

// The wording that differs between the two image slots, so that one set of methods serves both.
// The tables below fill it by position: a new field needs a string at the same place in each.
struct SlotTexts {
    QString choiceTitle, choiceText, fileNotice, errorLog, urlTitle, urlHint, removeLog, removeNotice, what;
};
// The tables are function statics, built on first use and kept until the program ends, so callers
// may hold the reference.
const SlotTexts& textsFor(bool logo) {
    static const SlotTexts logoTexts{QStringLiteral("Ajouter un logo"),
                                     QStringLiteral("Comment souhaitez-vous ajouter votre logo ?"),
                                     QStringLiteral("Logo ajouté: "),
                                     QStringLiteral("Erreur _pickLogoFile: "),
                                     QStringLiteral("URL du logo"),
                                     QStringLiteral("https://example.com/images/logo.png"),
                                     QStringLiteral("Suppression du logo..."),
                                     QStringLiteral("Logo supprimé"),
                                     QStringLiteral("logo")};
    static const SlotTexts backgroundTexts{QStringLiteral("Ajouter un fond d'écran"),
                                           QStringLiteral("Comment souhaitez-vous ajouter votre fond d'écran ?"),
                                           QStringLiteral("Fond ajouté: "),
                                           QStringLiteral("Erreur _pickBackgroundFile: "),
                                           QStringLiteral("URL du fond d'écran"),
                                           QStringLiteral("https://example.com/images/fond.jpg"),
                                           QStringLiteral("Suppression du fond..."),
                                           QStringLiteral("Fond d'écran supprimé"),
                                           QStringLiteral("fond d'écran")};
    return logo ? logoTexts : backgroundTexts;
}

// Each pair is the label shown and the value stored as item data; only the second reaches the
// customization. Picking "Bas gauche" stores bottom-left, and refresh() finds the entry again by
// that value.
const std::pair<const char*, const char*> kPositions[] = {
    {"Haut gauche", "top-left"}, {"Haut droite", "top-right"}, {"Bas gauche", "bottom-left"}, {"Bas droite", "bottom-right"}};

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// The green box that shows the address in use.
QWidget* infoBox(QWidget* parent, const char* name, ElidedLabel*& text) {
    // The label comes back through the text reference, as refresh() fills it later. The theme
    // callback keeps the name pointer itself, not a copy, so callers must pass a string that
    // outlives the box, such as a literal.
    auto* box = new QFrame(parent);
    box->setObjectName(QString::fromLatin1(name));
    followTheme(box, [box, name] {
        QColor tint = Theme::current().success;
        tint.setAlphaF(0.12f);
        // The selector names this one box because QLabel is itself a QFrame: a plain QFrame rule
        // would also draw the border around the labels inside.
        box->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: rgba(%2,%3,%4,%5); border: 1px solid %6; border-radius: 8px; }")
                .arg(QString::fromLatin1(name))
                .arg(tint.red())
                .arg(tint.green())
                .arg(tint.blue())
                .arg(tint.alphaF())
                .arg(Theme::current().success.name()));
    });
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 6, 10, 6);
    auto* icon = new QLabel(box);
    followPixmap(
        icon, MaterialIcon::checkCircle, [](const ThemeColors& c) { return c.successText; }, 18);
    text = new ElidedLabel(box);
    text->setObjectName(QString::fromLatin1(name) + QStringLiteral("Text"));
    row->addWidget(icon);
    row->addWidget(text, 1);
    return box;
}

QToolButton* clearButton(QWidget* parent, const char* name, const QString& tooltip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    followIcon(
        button, MaterialIcon::clear, [](const ThemeColors& c) { return c.errorText; }, 22);
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

}  // namespace

// The room is held by reference from the container, so the container must outlive the panel.
// Widgets are made first, then their signals connected; refresh() comes last because it uses those
// widgets and needs _logoPosition already read from the state.
ViewerCustomizationControls::ViewerCustomizationControls(ProviderContainer& container, QWidget* parent)
    : Card(parent), container_(container), room_(container.read(roomStateProvider)) {
    setObjectName(QStringLiteral("viewerCustomizationControls"));
    const auto primary = [](const ThemeColors& c) { return c.primary; };
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    followPixmap(icon, MaterialIcon::palette, primary, 24);
    auto* title = heading(QStringLiteral("Personnalisation Viewer"), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.15);
    title->setFont(big);
    head->addWidget(icon);
    head->addWidget(title);
    head->addStretch();
    layout->addLayout(head);

    layout->addWidget(heading(QStringLiteral("Logo"), this));
    logoInfo_ = infoBox(this, "logoInfo", logoInfoText_);
    layout->addWidget(logoInfo_);
    auto* logoRow = new QHBoxLayout;
    logoButton_ = new QPushButton(this);
    logoButton_->setObjectName(QStringLiteral("logoButton"));
    followIcon(logoButton_, MaterialIcon::image, primary, 20);
    removeLogo_ = clearButton(this, "removeLogoButton", QStringLiteral("Supprimer logo"));
    logoRow->addWidget(logoButton_);
    logoRow->addWidget(removeLogo_);
    logoRow->addStretch();
    layout->addLayout(logoRow);

    logoSettings_ = new QWidget(this);
    logoSettings_->setObjectName(QStringLiteral("logoSettings"));
    auto* settingsRow = new QHBoxLayout(logoSettings_);
    settingsRow->setContentsMargins(0, 0, 0, 0);
    settingsRow->addWidget(new QLabel(QStringLiteral("Échelle: "), logoSettings_));
    _scaleController = new QLineEdit(QStringLiteral("1.0"), logoSettings_);
    _scaleController->setObjectName(QStringLiteral("scaleField"));
    _scaleController->setAccessibleName(QStringLiteral("Échelle du logo"));
    _scaleController->setToolTip(QStringLiteral("De 0,25 à 2"));
    _scaleController->setMaximumWidth(80);
    _scaleController->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    settingsRow->addWidget(_scaleController);
    settingsRow->addSpacing(12);
    settingsRow->addWidget(new QLabel(QStringLiteral("Position: "), logoSettings_));
    position_ = new QComboBox(logoSettings_);
    position_->setObjectName(QStringLiteral("logoPositionChoice"));
    for (const auto& [label, value] : kPositions) position_->addItem(QString::fromUtf8(label), QString::fromLatin1(value));
    settingsRow->addWidget(position_);
    settingsRow->addStretch();
    layout->addWidget(logoSettings_);

    layout->addWidget(heading(QStringLiteral("Fond d'écran"), this));
    backgroundInfo_ = infoBox(this, "backgroundInfo", backgroundInfoText_);
    layout->addWidget(backgroundInfo_);
    auto* backgroundRow = new QHBoxLayout;
    backgroundButton_ = new QPushButton(this);
    backgroundButton_->setObjectName(QStringLiteral("backgroundButton"));
    followIcon(backgroundButton_, MaterialIcon::wallpaper, primary, 20);
    removeBackground_ = clearButton(this, "removeBackgroundButton", QStringLiteral("Supprimer fond"));
    backgroundRow->addWidget(backgroundButton_);
    backgroundRow->addWidget(removeBackground_);
    backgroundRow->addStretch();
    layout->addLayout(backgroundRow);

    showTime_ = addSwitchRow(layout, this, QStringLiteral("Afficher l'heure actuelle"),
                             QStringLiteral("Affiche l'heure en cours sur le viewer"), "showCurrentTimeSwitch");
    showTimecode_ = addSwitchRow(layout, this, QStringLiteral("Afficher le timecode"),
                                 QStringLiteral("Affiche le timecode sur le viewer"), "showTimecodeSwitch");

    auto* bottom = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Réinitialiser"), this);
    reset->setObjectName(QStringLiteral("resetCustomizationButton"));
    followTheme(reset, [reset] {
        const ThemeColors& c = Theme::current();
        reset->setIcon(materialIcon(MaterialIcon::clearAll, c.primary, 20));
        reset->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 8px 14px; }").arg(c.primary.name()));
    });
    auto* preview = filledButton(QStringLiteral("Prévisualiser"), MaterialIcon::preview, Fill::primary, this, "previewButton");
    bottom->addWidget(reset, 1);
    bottom->addWidget(preview, 1);
    layout->addLayout(bottom);

    connect(logoButton_, &QPushButton::clicked, this, &ViewerCustomizationControls::_pickLogo);
    connect(backgroundButton_, &QPushButton::clicked, this, &ViewerCustomizationControls::_pickBackground);
    connect(removeLogo_, &QToolButton::clicked, this, &ViewerCustomizationControls::removeLogo);
    connect(removeBackground_, &QToolButton::clicked, this, &ViewerCustomizationControls::removeBackground);
    // textEdited fires for typing but not for setText(), so putting a value in the field from code
    // doesn't write it back to the room. editingFinished comes with Return or when the focus
    // leaves, which makes it the moment to refuse a bad number.
    connect(_scaleController, &QLineEdit::textEdited, this, &ViewerCustomizationControls::_updateLogoScale);
    connect(_scaleController, &QLineEdit::editingFinished, this, &ViewerCustomizationControls::_checkLogoScale);
    // Opened again, the panel shows what the viewers use.
    _scaleController->setText(ViewerCustomization::formatLogoScale(room_.state().customization()->logoScale()));
    _logoPosition = room_.state().customization()->logoPosition();
    // activated comes only from a choice by the user, so setCurrentIndex() in refresh() can't
    // start another update.
    connect(position_, &QComboBox::activated, this,
            [this](int index) { _updateLogoPosition(position_->itemData(index).toString()); });
    connect(showTime_, &ToggleSwitch::toggleRequested, this,
            [this](bool on) { room_.updateCustomization(room_.state().customization()->copyWith({.showCurrentTime = on})); });
    connect(showTimecode_, &ToggleSwitch::toggleRequested, this,
            [this](bool on) { room_.updateCustomization(room_.state().customization()->copyWith({.showTimecode = on})); });
    resetButton_ = reset;
    connect(reset, &QPushButton::clicked, this, [this] {
        // beforeReset_ decides what the button does: set, it restores; empty, it resets. The label
        // must change along with it, or the button would promise the opposite of what it does.
        if (beforeReset_) undoReset();
        else _clearCustomization();
    });
    // One click takes the logo off every screen: it can be put back for a while, by the same button or Ctrl+Z.
    undoWindow_ = new QTimer(this);
    undoWindow_->setSingleShot(true);
    undoWindow_->setInterval(30000);
    connect(undoWindow_, &QTimer::timeout, this, [this] {
        beforeReset_.reset();
        resetButton_->setText(QStringLiteral("Réinitialiser"));
    });
    // The whole window: the page has the keyboard more often than this card (a text field keeps its own undo).
    auto* undo = new QShortcut(QKeySequence::Undo, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, [this] {
        if (beforeReset_) undoReset();
    });
    connect(preview, &QPushButton::clicked, this, &ViewerCustomizationControls::_previewViewer);
    connect(&room_, &RoomStateNotifier::changed, this, [this](const RoomStatePtr&, const RoomStatePtr& next) {
        // This compares pointers, not contents: a room change that keeps the same customization
        // object costs no redraw, while a new object with equal values does trigger one.
        if (next->customization() != shown_) refresh();
    });
    refresh();
}

// Writes to widgets, never to the room, so it can be called again whenever needed. The scale field
// is left alone: each valid keystroke can lead here, and rewriting the text would disturb the
// typing.
void ViewerCustomizationControls::refresh() {
    // shown_ shares ownership of the customization, so the reference below stays valid even if the
    // room moves on to another one.
    shown_ = room_.state().customization();
    const ViewerCustomization& c = *shown_;
    const bool hasLogo = c.logoUrl().has_value(), hasBackground = c.backgroundUrl().has_value();
    logoInfo_->setVisible(hasLogo);
    if (hasLogo) logoInfoText_->setFullText("Logo: " + *c.logoUrl());
    logoButton_->setText(hasLogo ? QStringLiteral("Changer logo") : QStringLiteral("Ajouter logo"));
    removeLogo_->setVisible(hasLogo);
    logoSettings_->setVisible(hasLogo);
    backgroundInfo_->setVisible(hasBackground);
    if (hasBackground) backgroundInfoText_->setFullText("Fond: " + *c.backgroundUrl());
    backgroundButton_->setText(hasBackground ? QStringLiteral("Changer fond") : QStringLiteral("Ajouter fond"));
    removeBackground_->setVisible(hasBackground);
    showTime_->setValue(c.showCurrentTime());
    showTimecode_->setValue(c.showTimecode());
    // The position list shows the panel's own value, not the stored one.
    for (int i = 0; i < position_->count(); ++i)
        if (position_->itemData(i).toString() == _logoPosition) position_->setCurrentIndex(i);
}

void ViewerCustomizationControls::_pickLogo() { pick(Slot::logo); }
void ViewerCustomizationControls::_pickBackground() { pick(Slot::background); }
void ViewerCustomizationControls::_pickLogoFile() { pickFile(Slot::logo); }
void ViewerCustomizationControls::_pickBackgroundFile() { pickFile(Slot::background); }
void ViewerCustomizationControls::_pickLogoUrl() { pickUrl(Slot::logo); }
void ViewerCustomizationControls::_pickBackgroundUrl() { pickUrl(Slot::background); }
void ViewerCustomizationControls::removeLogo() { remove(Slot::logo); }
void ViewerCustomizationControls::removeBackground() { remove(Slot::background); }

void ViewerCustomizationControls::pick(Slot slot) {
    const SlotTexts& t = textsFor(slot == Slot::logo);
    // The reply may come after the panel is gone, so the callback holds a QPointer and checks it
    // first. Cancel needs no branch: an answer other than file or url changes nothing.
    QPointer<ViewerCustomizationControls> self(this);
    ChoiceDialog::ask(this, t.choiceTitle, t.choiceText,
                      {{QStringLiteral("Annuler"), QStringLiteral("cancel"), 0, "cancelChoice"},
                       {QStringLiteral("Fichier local"), QStringLiteral("file"), MaterialIcon::folder, "fileChoice"},
                       {QStringLiteral("URL"), QStringLiteral("url"), MaterialIcon::link, "urlChoice"}},
                      [self, slot](const QString& answer) {
                          if (!self) return;
                          if (answer == QLatin1String("file")) self->pickFile(slot);
                          else if (answer == QLatin1String("url")) self->pickUrl(slot);
                      });
}

// An address sets the image and nullopt removes it. pickFile() does its own update instead,
// because it has to finish even when the panel no longer exists.
void ViewerCustomizationControls::setUrl(Slot slot, const std::optional<QString>& url) {
    // Read again at commit time: changes made meanwhile by other controls survive.
    const auto current = room_.state().customization();
    room_.updateCustomization(slot == Slot::logo ? current->copyWith({.logoUrl = url})
                                                 : current->copyWith({.backgroundUrl = url}));
}

void ViewerCustomizationControls::pickFile(Slot slot) {
    const SlotTexts& t = textsFor(slot == Slot::logo);
    std::optional<QString> file;
    try {
        log("📁 Ouverture du sélecteur de fichier (" + t.what + ")...");
        file = container_.platform().get<FileDialogs>().openFile(QString(),
                                                                 {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "avif"});
        log(QStringLiteral("Fichier choisi: ") + (file && !file->isEmpty() ? "true" : "false"));
        if (!file || file->isEmpty()) {
            log(QStringLiteral("Sélection annulée par l'utilisateur"));
            return;
        }
        log("Chemin du fichier: " + *file);
    } catch (const std::exception& e) {
        log(t.errorLog + QString::fromUtf8(e.what()));
        log(QStringLiteral("Stack: sélection du fichier"));
        showNotice(this, "Erreur: " + QString::fromUtf8(e.what()), NoticeKind::error);
        return;
    }
    log(QStringLiteral("FileHosting: Copie du fichier..."));
    // A large image must not stall the console: the copy runs on a worker thread; the state change and
    // the notice come back to the GUI thread, after it. The page may be closed by then.
    QPointer<ViewerCustomizationControls> self(this);
    QPointer<RoomStateNotifier> room(&room_);
    // Looked up before the task starts, so the worker doesn't touch the container. The task keeps
    // a bare pointer, so this object has to live until the copy is done.
    const StandardDirectories* directories = &container_.platform().get<StandardDirectories>();
    // The path is captured by value, since the local variable may be gone when the task runs. self
    // and room are only carried along here and examined later on the GUI thread.
    QThreadPool::globalInstance()->start([self, room, directories, slot, path = *file] {
        QString name, error;
        try {
            name = FileHostingService::hostFile(*directories, path);
        } catch (const std::exception& e) {
            // An exception mustn't leave the pool task, where it would end the program. It becomes
            // text instead, and an empty error tells the next stage that the copy went well.
            error = QString::fromUtf8(e.what());
        }
        // qApp is the context because it lives on the GUI thread and outlasts the panel; with self
        // as context the queued call would be dropped once the page was closed.
        QMetaObject::invokeMethod(
            qApp,
            [self, room, slot, name, error] {
                const SlotTexts& t = textsFor(slot == Slot::logo);
                if (!error.isEmpty() || !room) {
                    log(t.errorLog + (error.isEmpty() ? QStringLiteral("application arrêtée") : error));
                    log(QStringLiteral("Stack: copie du fichier"));
                    if (self && self->isVisible()) showNotice(self, "Erreur: " + error, NoticeKind::error);
                    return;
                }
                const QString url = FileHostingService::getLocalUrl(name);
                log("FileHosting: URL locale = " + url);
                // The customization is read only now, so a scale or switch changed during a long
                // copy is kept. The update needs only the room, while the notice below needs a
                // panel that is still visible.
                const auto current = room->state().customization();
                room->updateCustomization(slot == Slot::logo ? current->copyWith({.logoUrl = url})
                                                             : current->copyWith({.backgroundUrl = url}));
                if (self && self->isVisible()) showNotice(self, t.fileNotice + name, NoticeKind::success);
            },
            Qt::QueuedConnection);
    });
}

void ViewerCustomizationControls::pickUrl(Slot slot) {
    const SlotTexts& t = textsFor(slot == Slot::logo);
    const auto current = room_.state().customization();
    QPointer<ViewerCustomizationControls> self(this);
    UrlInputDialog::ask(this, t.urlTitle, t.urlHint, slot == Slot::logo ? current->logoUrl() : current->backgroundUrl(),
                        [self, slot](const std::optional<QString>& text) {
                            // Cancelling and accepting a blank field both keep the current image;
                            // taking it off goes through remove(). Nothing here checks that the
                            // address leads to an image.
                            if (!self || !text || text->isEmpty()) return;
                            self->setUrl(slot, *text);
                        });
}

// Only the address leaves the customization; nothing here deletes a file that was copied for it.
void ViewerCustomizationControls::remove(Slot slot) {
    const SlotTexts& t = textsFor(slot == Slot::logo);
    log(t.removeLog);
    setUrl(slot, std::nullopt);
    showNotice(this, t.removeNotice, NoticeKind::warning);
}

// Each keystroke applies what the field reads: an empty field is 1.0, a number in range (point or comma)
// is itself; anything else changes nothing until editing ends, where it is refused with a notice.
void ViewerCustomizationControls::_updateLogoScale() {
    const QString text = _scaleController->text();
    // Take 0,5 typed one key at a time: the lone 0 is below the minimum, so the state keeps its
    // scale and the border turns red; the full text then gives 0.5, which is applied and clears
    // the border.
    const std::optional<double> scale = text.trimmed().isEmpty() ? 1.0 : ViewerCustomization::parseLogoScale(text);
    // The verdict stays on the field as a property, so _checkLogoScale() needn't parse the text
    // again.
    _scaleController->setProperty("invalid", !scale.has_value());
    _scaleController->setStyleSheet(scale ? QString()
                                          : QStringLiteral("QLineEdit { border: 2px solid %1; }").arg(Theme::red().name()));
    if (scale) room_.updateCustomization(room_.state().customization()->copyWith({.logoScale = *scale}));
}

void ViewerCustomizationControls::_checkLogoScale() {
    if (!_scaleController->property("invalid").toBool()) return;
    showNotice(this,
               QStringLiteral("❌ Échelle refusée : entrez un nombre de %1 à %2 (par exemple 1,5)")
                   .arg(QLocale(QLocale::French).toString(ViewerCustomization::kMinLogoScale),
                        QLocale(QLocale::French).toString(ViewerCustomization::kMaxLogoScale)),
               NoticeKind::error);
    // The field returns to the last accepted scale. setText() doesn't go through
    // _updateLogoScale(), so the flag and the border have to be cleared by hand, or the next loss
    // of focus would show the notice again.
    _scaleController->setText(ViewerCustomization::formatLogoScale(room_.state().customization()->logoScale()));
    _scaleController->setProperty("invalid", false);
    _scaleController->setStyleSheet(QString());
}

void ViewerCustomizationControls::_updateLogoPosition(const QString& value) {
    // Set before the room is updated: the change can lead straight to refresh(), which selects the
    // entry from _logoPosition and would otherwise jump back to the former corner.
    _logoPosition = value;
    refresh();
    room_.updateCustomization(room_.state().customization()->copyWith({.logoPosition = value}));
}

void ViewerCustomizationControls::_clearCustomization() {
    // Taken before the update replaces it; customizations are shared and constant, so holding the
    // pointer is enough for a snapshot.
    const ViewerCustomizationPtr before = room_.state().customization();
    room_.updateCustomization(std::make_shared<const ViewerCustomization>());
    // The scale text and the corner belong to the panel, so they are reset by hand. The refresh()
    // after them is needed since one caused by the update would still have used the former corner.
    _scaleController->setText(QStringLiteral("1.0"));
    _logoPosition = QStringLiteral("top-left");
    refresh();
    // The contents are compared because the room has been given a new object in any case. When
    // they are equal, no new undo is offered, and a snapshot from an earlier reset stays in place
    // with its timer.
    if (before->toJson() == room_.state().customization()->toJson()) return;  // nothing was removed
    beforeReset_ = before;
    undoWindow_->start();
    // No notice and no question, as always for a reset: the button itself offers the way back.
    resetButton_->setText(QStringLiteral("Annuler la réinitialisation"));
}

void ViewerCustomizationControls::undoReset() {
    if (!beforeReset_) return;
    // The member is emptied before the room changes, so a snapshot can be restored only once. It
    // goes back whole: a switch changed since the reset returns to its value from before.
    const ViewerCustomizationPtr back = std::exchange(beforeReset_, nullptr);
    undoWindow_->stop();
    resetButton_->setText(QStringLiteral("Réinitialiser"));
    room_.updateCustomization(back);
    _scaleController->setText(ViewerCustomization::formatLogoScale(back->logoScale()));
    _logoPosition = back->logoPosition();
    refresh();
    showNotice(this, QStringLiteral("↶ Personnalisation des écrans remise"), NoticeKind::success);
}

// Everything is looked up at the click, so the running state and the address are those of the
// moment. The try block covers the whole path: an exception from a lookup or the launch ends in a
// log line and a notice.
void ViewerCustomizationControls::_previewViewer() {
    try {
        CuevaneServer& server = container_.read(serverProvider).state();
        if (!server.isRunning()) {
            showNotice(this, QStringLiteral("Le serveur web doit être démarré pour prévisualiser"), NoticeKind::warning);
            return;
        }
        const QString address = server.viewerUrl();
        UrlLauncher& launcher = container_.platform().get<UrlLauncher>();
        const QUrl url(address);
        if (launcher.canLaunch(url)) launcher.launch(url);
        else showNotice(this, "Impossible d'ouvrir " + address, NoticeKind::error);
    } catch (const std::exception& e) {
        log("Erreur lors de l'ouverture du viewer: " + QString::fromUtf8(e.what()));
        showNotice(this, "Erreur: " + QString::fromUtf8(e.what()), NoticeKind::error);
    }
}

}  // namespace cuevane
