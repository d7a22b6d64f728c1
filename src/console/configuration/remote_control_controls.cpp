/*
 * Builds the remote control panel and shows the state of the service behind it. User actions go
 * straight to the service, which owns the settings; the handlers do not update the widgets
 * themselves. The service's settingsChanged signal and the web server's status signal both lead to
 * refresh, which rewrites the panel from current values. Replacing the key asks for confirmation
 * first.
 */
#include "console/configuration/remote_control_controls.h"

#include "console/common/buttons.h"
#include "console/common/confirm_dialog.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/theme/icons.h"
#include "console/theme/text_styles.h"
#include "console/theme/themed.h"
#include "remote/remote_control_service.h"
#include "server/network_info.h"
#include "server/server_provider.h"
#include "show/state/provider_container.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

// Widgets first, connections next, refresh last: refresh writes to nearly all the widgets, so it
// needs them to exist. The service is held by reference and must outlive the panel.
RemoteControlControls::RemoteControlControls(ProviderContainer& container, QWidget* parent)
    : Card(parent), container_(container), service_(container.read(remoteControlProvider)) {
    setObjectName(QStringLiteral("remoteControlControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* head = cardHeading(this, MaterialIcon::link, QStringLiteral("Contrôle à distance"));
    enabled_ = new ToggleSwitch(this);
    enabled_->setObjectName(QStringLiteral("remoteControlSwitch"));
    enabled_->setAccessibleName(QStringLiteral("Contrôle à distance"));
    head->addWidget(enabled_);
    layout->addLayout(head);
    layout->addWidget(plainText(QStringLiteral("Pilotez le show depuis un Stream Deck (Companion), une surface OSC ou un "
                                               "système de régie : HTTP sur le serveur web, avec la clé ; OSC depuis les "
                                               "adresses autorisées."),
                                this, true));

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(plainText(QStringLiteral("Clé :"), this));
    key_ = plainText(QString(), this);
    key_->setObjectName(QStringLiteral("remoteKey"));
    key_->setFont(monospace(key_->font()));
    // The key is a label, not a field: it can be selected and copied but not typed, because new
    // keys come from the service.
    key_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keyRow->addWidget(key_, 1);
    copy_ = iconButton(QStringLiteral("Copier"), MaterialIcon::contentCopy, this, "copyKeyButton");
    newKey_ = iconButton(QStringLiteral("Nouvelle clé"), MaterialIcon::refresh, this, "newKeyButton");
    keyRow->addWidget(copy_);
    keyRow->addWidget(newKey_);
    layout->addLayout(keyRow);

    auto* oscRow = new QHBoxLayout;
    oscRow->addWidget(plainText(QStringLiteral("Port OSC (UDP) :"), this));
    port_ = new QLineEdit(this);
    port_->setObjectName(QStringLiteral("oscPortField"));
    port_->setAccessibleName(QStringLiteral("Port OSC"));
    // While the text is empty or outside 1 to 65535, Enter does not emit editingFinished, so such
    // a value is not sent to the service that way.
    port_->setValidator(new QIntValidator(1, 65535, port_));
    port_->setMaximumWidth(90);
    oscRow->addWidget(port_);
    oscRow->addStretch();
    layout->addLayout(oscRow);
    layout->addWidget(plainText(QStringLiteral("Adresses autorisées pour OSC"), this));
    senders_ = new QLineEdit(this);
    senders_->setObjectName(QStringLiteral("oscSendersField"));
    senders_->setAccessibleName(QStringLiteral("Adresses autorisées à envoyer de l'OSC"));
    senders_->setPlaceholderText(QStringLiteral("Vide : cet ordinateur seulement. Ex. 192.168.1.30, 192.168.1.31"));
    layout->addWidget(senders_);
    status_ = plainText(QString(), this, true);
    status_->setObjectName(QStringLiteral("remoteStatus"));
    layout->addWidget(status_);
    example_ = plainText(QString(), this, true);
    example_->setObjectName(QStringLiteral("remoteExample"));
    example_->setFont(monospace(example_->font()));
    example_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(example_);

    connect(enabled_, &ToggleSwitch::toggleRequested, this, [this](bool on) { service_.setEnabled(on); });
    connect(newKey_, &QPushButton::clicked, this, [this] {
        // Every button panel and controller holding the current key would get 403 mid-show: ask first.
        QPointer<RemoteControlControls> self(this);
        ConfirmDialog::ask(this, QStringLiteral("Remplacer la clé ?"),
                           QStringLiteral("La clé actuelle cessera de fonctionner tout de suite : les boutons et "
                                          "contrôleurs qui l'utilisent seront refusés (403) jusqu'à ce qu'ils "
                                          "reçoivent la nouvelle."),
                           QStringLiteral("Nouvelle clé"), Fill::danger, [self](bool yes) {
                               // The panel may be gone by the time the question is answered; the
                               // QPointer is then null and the key is left as it is.
                               if (!self || !yes) return;
                               self->service_.regenerateKey();
                               showNotice(self, QStringLiteral("Nouvelle clé : l'ancienne ne fonctionne plus"),
                                          NoticeKind::warning);
                           });
    });
    connect(copy_, &QPushButton::clicked, this, [this] {
        // Taken from the settings and not from the label, which shows a placeholder sentence while
        // no key exists.
        QGuiApplication::clipboard()->setText(service_.settings().key);
        showNotice(this, QStringLiteral("✅ Clé copiée"), NoticeKind::success);
    });
    connect(port_, &QLineEdit::editingFinished, this, [this] { service_.setOscPort(port_->text().toInt()); });
    // Sent on Enter or loss of focus. Trimming turns a field of blanks into an empty list, which
    // the placeholder describes as this computer alone.
    connect(senders_, &QLineEdit::editingFinished, this, [this] { service_.setAllowedSenders(senders_->text().trimmed()); });
    connect(&service_, &RemoteControlService::settingsChanged, this, &RemoteControlControls::refresh);
    // The example command contains the web server's port, so it has to be rebuilt when the
    // server's status changes, even if no remote control setting did.
    connect(&container_.read(serverStatusProvider), &ServerStatus::changed, this, &RemoteControlControls::refresh);
    refresh();
}

// Rewrites every changing widget from the service and the server. It may run at any moment, so the
// two editable fields are skipped while they have focus, to keep what is being typed.
void RemoteControlControls::refresh() {
    const auto& s = service_.settings();
    enabled_->setValue(s.enabled);
    key_->setText(s.key.isEmpty() ? QStringLiteral("(créée à la première activation)") : s.key);
    // Nothing can be copied until a key exists, which the text above says happens at the first
    // activation.
    copy_->setEnabled(!s.key.isEmpty());
    if (!port_->hasFocus()) port_->setText(QString::number(s.oscPort));
    if (!senders_->hasFocus()) senders_->setText(s.allowedSenders);
    // The order matters: the first true case wins. Disabled comes first, since the port's state
    // means nothing then. The listening text shows the port the service reports, while the two
    // failure texts show the configured one, which is the value the user has to change.
    status_->setText(
        !s.enabled                ? QStringLiteral("Désactivé : l'API répond 503 et le port OSC est fermé.")
        : service_.oscListening() ? QStringLiteral("OSC : écoute sur UDP %1.").arg(service_.oscPort())
        : service_.oscPortBusy()
            ? QStringLiteral("OSC : le port UDP %1 est déjà utilisé par un autre programme : choisissez-en un autre.")
                  .arg(s.oscPort)
            : QStringLiteral("OSC : le port %1 n'a pas pu être ouvert (voir le journal).").arg(s.oscPort));
    const CuevaneServer& server = container_.read(serverProvider).state();
    const QString base = QStringLiteral("http://%1:%2").arg(NetworkInfo::getLocalIpAddress()).arg(server.port());
    // Both values go into a single arg call, which replaces the markers in one pass: a "%2" inside
    // the key would stay as it is. With no key yet, a visible marker takes its place so the
    // command's form can still be read.
    example_->setText(QStringLiteral("curl -X POST -H 'X-Cuevane-Key: %1' %2/api/control/toggle")
                          .arg(s.key.isEmpty() ? QStringLiteral("<clé>") : s.key, base));
}

}  // namespace cuevane
