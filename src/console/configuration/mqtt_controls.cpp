/*
 * Builds the MQTT settings panel and keeps its widgets and the link's settings in step. Data goes
 * round in a loop: a user's edit makes applyFields gather the widgets into one settings value and
 * hand it to the link, and refresh then writes the link's settings back into the widgets. The
 * link's own status changes also lead to refresh, so the panel follows changes that did not start
 * here. The link holds the settings in force, and the widgets are a draft until it accepts them.
 * Replacing the key and turning its check off pass through a confirmation first.
 */
#include "console/configuration/mqtt_controls.h"

#include "console/app_services.h"
#include "console/common/buttons.h"
#include "console/common/confirm_dialog.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/theme/icons.h"
#include "console/theme/text_styles.h"
#include "console/theme/themed.h"
#include "mqtt/mqtt_link.h"
#include "mqtt/show_seal.h"
#include "platform/file_dialogs.h"
#include "platform/platform_registry.h"
#include "show/state/provider_container.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Gives each line edit both an object name, by which it can be looked up, and an accessible name
// for screen readers, since the visible labels are separate widgets. The name must be Latin-1
// text.
QLineEdit* field(const char* name, const QString& accessible, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setAccessibleName(accessible);
    return f;
}
}  // namespace

// The widgets are built first, then connected, then filled by the closing refresh. Both refresh
// and applyFields dereference nearly every widget pointer, so neither may run before the last
// widget exists. The link is held by reference and must outlive the panel.
MqttControls::MqttControls(ProviderContainer& container, QWidget* parent)
    : Card(parent), container_(container), link_(container.read(appServicesProvider).mqtt()) {
    setObjectName(QStringLiteral("mqttControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* head = cardHeading(this, MaterialIcon::publicIcon, QStringLiteral("Réseau de spectacle (MQTT)"));
    enabled_ = new ToggleSwitch(this);
    enabled_->setObjectName(QStringLiteral("mqttSwitch"));
    enabled_->setAccessibleName(QStringLiteral("Réseau de spectacle (MQTT)"));
    head->addWidget(enabled_);
    layout->addLayout(head);
    layout->addWidget(plainText(QStringLiteral("Publie le show sur un broker MQTT : des relais Cuevane servent alors d'autres "
                                               "écrans, salles ou bâtiments, et les systèmes de régie lisent l'état."),
                                this, true));

    auto* form = new QFormLayout;
    host_ = field("mqttHostField", QStringLiteral("Adresse du broker"), this);
    host_->setPlaceholderText(QStringLiteral("Ex. 192.168.1.10 ou broker.local"));
    port_ = field("mqttPortField", QStringLiteral("Port du broker"), this);
    // With a validator set, Enter on an empty or out-of-range port does not emit editingFinished,
    // so that edit alone applies nothing.
    port_->setValidator(new QIntValidator(1, 65535, port_));
    port_->setMaximumWidth(90);
    auto* brokerRow = new QHBoxLayout;
    brokerRow->addWidget(host_, 1);
    brokerRow->addWidget(plainText(QStringLiteral("Port :"), this));
    brokerRow->addWidget(port_);
    form->addRow(plainText(QStringLiteral("Broker :"), this), brokerRow);
    tls_ = new QCheckBox(QStringLiteral("TLS"), this);
    tls_->setObjectName(QStringLiteral("mqttTlsBox"));
    caFile_ = field("mqttCaField", QStringLiteral("Autorité de certification (fichier)"), this);
    caFile_->setPlaceholderText(QStringLiteral("Autorité : celles du système si vide"));
    chooseCa_ = new QPushButton(QStringLiteral("Choisir…"), this);
    chooseCa_->setObjectName(QStringLiteral("mqttChooseCaButton"));
    auto* tlsRow = new QHBoxLayout;
    tlsRow->addWidget(tls_);
    tlsRow->addWidget(caFile_, 1);
    tlsRow->addWidget(chooseCa_);
    form->addRow(plainText(QStringLiteral("Chiffrement :"), this), tlsRow);
    user_ = field("mqttUserField", QStringLiteral("Nom d'utilisateur du broker"), this);
    password_ = field("mqttPasswordField", QStringLiteral("Mot de passe du broker"), this);
    password_->setEchoMode(QLineEdit::Password);
    auto* userRow = new QHBoxLayout;
    userRow->addWidget(user_, 1);
    userRow->addWidget(plainText(QStringLiteral("Mot de passe :"), this));
    userRow->addWidget(password_, 1);
    form->addRow(plainText(QStringLiteral("Utilisateur :"), this), userRow);
    show_ = field("mqttShowField", QStringLiteral("Nom du spectacle"), this);
    show_->setPlaceholderText(QStringLiteral("Lettres, chiffres et « - ». Ex. salle-a"));
    form->addRow(plainText(QStringLiteral("Nom du spectacle :"), this), show_);
    key_ = field("mqttShowKeyField", QStringLiteral("Clé du spectacle"), this);
    key_->setFont(monospace(key_->font()));
    key_->setPlaceholderText(QStringLiteral("Sur un poste de secours : collez la clé de la régie"));
    copyKey_ = iconButton(QStringLiteral("Copier"), MaterialIcon::contentCopy, this, "mqttCopyKeyButton");
    newKey_ = iconButton(QStringLiteral("Nouvelle clé"), MaterialIcon::refresh, this, "mqttNewKeyButton");
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(key_, 1);
    keyRow->addWidget(copyKey_);
    keyRow->addWidget(newKey_);
    form->addRow(plainText(QStringLiteral("Clé du spectacle :"), this), keyRow);
    checkKey_ = new QCheckBox(QStringLiteral("Vérifier la clé du spectacle (recommandé)"), this);
    checkKey_->setObjectName(QStringLiteral("mqttCheckKeyBox"));
    form->addRow(QString(), checkKey_);
    layout->addLayout(form);
    keyWarning_ = plainText(QString(), this, true);
    keyWarning_->setObjectName(QStringLiteral("mqttKeyWarning"));
    followTextColor(keyWarning_, [](const ThemeColors& c) { return c.danger; });
    layout->addWidget(keyWarning_);
    status_ = plainText(QString(), this, true);
    status_->setObjectName(QStringLiteral("mqttStatus"));
    layout->addWidget(status_);

    // The switch passes the state the user asks for. The other controls pass the state already in
    // force, so editing a field does not turn the link on or off.
    connect(enabled_, &ToggleSwitch::toggleRequested, this, [this](bool on) { applyFields(on); });
    // editingFinished comes on Enter or when focus leaves, not on each keystroke, so a half-typed
    // host or key is not applied while the user types.
    for (QLineEdit* f : {host_, port_, caFile_, user_, password_, show_, key_})
        connect(f, &QLineEdit::editingFinished, this, [this] { applyFields(link_.settings().enabled); });
    // toggled also fires when code changes the box, unlike clicked. That is why refresh blocks the
    // box's signals before setting it.
    connect(tls_, &QCheckBox::toggled, this, [this] { applyFields(link_.settings().enabled); });
    connect(copyKey_, &QPushButton::clicked, this, [this] {
        // Copies the key in force rather than the field's text, which may hold an edit not yet
        // applied.
        QGuiApplication::clipboard()->setText(link_.settings().showKey);
        showNotice(this,
                   QStringLiteral("✅ Clé du spectacle copiée : à coller sur chaque poste de secours et à donner aux relais"),
                   NoticeKind::success);
    });
    connect(newKey_, &QPushButton::clicked, this, [this] {
        // Every standby and relay holding the current key would stop following mid-show: ask first.
        QPointer<MqttControls> self(this);
        ConfirmDialog::ask(this, QStringLiteral("Remplacer la clé du spectacle ?"),
                           QStringLiteral("Les postes de secours et les relais qui ont la clé actuelle cesseront de "
                                          "suivre le show jusqu'à ce qu'ils reçoivent la nouvelle."),
                           QStringLiteral("Nouvelle clé"), Fill::danger, [self](bool yes) {
                               // The answer arrives later, and the panel may have been destroyed
                               // by then; the QPointer is null in that case and the answer is
                               // dropped.
                               if (!self || !yes) return;
                               // setText does not emit editingFinished, so the new key has to be
                               // applied explicitly. The other fields go along with it as they
                               // stand.
                               self->key_->setText(ShowKey::generate());
                               self->applyFields(self->link_.settings().enabled);
                           });
    });
    // clicked fires for the user's action and not for setChecked, so putting the tick back below
    // does not open the question again.
    connect(checkKey_, &QCheckBox::clicked, this, [this](bool on) {
        if (on) return applyFields(link_.settings().enabled);
        // Off only on purpose: the broker's own access control must then keep strangers out.
        const QSignalBlocker quiet(checkKey_);
        // The click has already cleared the box. The tick is restored while the question is open
        // because applyFields reads this box: any other field applied meanwhile would otherwise
        // turn the check off without a yes.
        checkKey_->setChecked(true);
        QPointer<MqttControls> self(this);
        ConfirmDialog::ask(this, QStringLiteral("Ne plus vérifier la clé ?"),
                           QStringLiteral("Tout client de ce broker pourra alors prendre le show : changer ce que montrent "
                                          "les écrans, faire céder la régie. À ne faire que si le broker n'accepte que vos "
                                          "postes (mot de passe et droits par sujet)."),
                           QStringLiteral("Ne plus vérifier"), Fill::danger, [self](bool yes) {
                               if (!self || !yes) return;
                               const QSignalBlocker quiet(self->checkKey_);
                               self->checkKey_->setChecked(false);
                               self->applyFields(self->link_.settings().enabled);
                           });
    });
    connect(chooseCa_, &QPushButton::clicked, this, [this] {
        auto* dialogs = container_.platform().find<FileDialogs>();
        // Without a file dialog service the button does nothing, and the path can still be typed
        // in the field.
        if (!dialogs) return;
        if (const auto file = dialogs->openFile(QStringLiteral("Autorité de certification du broker"), {"pem", "crt"})) {
            // The path must be set before the box: ticking TLS fires toggled, which applies the
            // fields at once and would send the old path. If TLS was already ticked, toggled does
            // not fire, so the explicit applyFields below is what applies the new file.
            caFile_->setText(*file);
            tls_->setChecked(true);
            applyFields(link_.settings().enabled);
        }
    });
    connect(&link_, &MqttLink::statusChanged, this, &MqttControls::refresh);
    connect(&link_, &MqttLink::fileRefused, this,
            [this](const QString& message) { showNotice(this, message, NoticeKind::warning, 8000); });
    refresh();
}

// Starts from a copy of the settings in force, overwrites what the panel shows and submits the
// whole in one call, so the link judges the fields together. Every edit therefore submits all the
// fields, not just the one that changed.
void MqttControls::applyFields(bool enabled) {
    // What this panel does not show (the standby's role and delay) stays as it is.
    MqttLink::Settings s = link_.settings();
    s.enabled = enabled;
    s.host = host_->text().trimmed();
    // Text that is not a number, including an empty field, gives 0 here. This can happen when
    // another control triggers the apply while the port is blank.
    s.port = port_->text().toInt();
    s.tls = tls_->isChecked();
    s.caFile = caFile_->text().trimmed();
    // User name and password are taken exactly as typed, since spaces may belong to them. The
    // host, by contrast, is trimmed: " broker.local " becomes "broker.local".
    s.user = user_->text();
    s.password = password_->text();
    s.show = show_->text().trimmed();
    s.showKey = key_->text().trimmed();
    s.checkKey = checkKey_->isChecked();
    // A returned value is the refusal text to show. On this path the switch goes back to the state
    // in force and refresh is not called, so the typed text stays in the fields to be corrected.
    if (const auto refusal = link_.apply(s)) {
        showNotice(this, *refusal, NoticeKind::error);
        enabled_->setValue(link_.settings().enabled);
        return;
    }
    refresh();
}

// Copies the link's settings into the widgets. It runs after a successful apply and on each status
// change, so it can arrive while the user is typing and must not disturb that.
void MqttControls::refresh() {
    const MqttLink::Settings& s = link_.settings();
    enabled_->setValue(s.enabled);
    auto set = [](QLineEdit* f, const QString& text) {
        // A focused field is left alone so that a status change does not wipe out what is being
        // typed. Equal text is skipped because setText would move the cursor and clear the undo
        // history.
        if (!f->hasFocus() && f->text() != text) f->setText(text);
    };
    set(host_, s.host);
    set(port_, QString::number(s.port));
    set(caFile_, s.caFile);
    set(user_, s.user);
    set(password_, s.password);
    set(show_, s.show);
    set(key_, s.showKey);
    if (checkKey_->isChecked() != s.checkKey) {
        const QSignalBlocker quiet(checkKey_);
        checkKey_->setChecked(s.checkKey);
    }
    copyKey_->setEnabled(!s.showKey.isEmpty());
    keyWarning_->setText(link_.keyWarning());
    // The label is hidden when there is no warning, so it leaves no empty row in the layout.
    keyWarning_->setVisible(!keyWarning_->text().isEmpty());
    if (tls_->isChecked() != s.tls) {
        // Without the blocker, setting the box would fire toggled and call applyFields from inside
        // refresh, sending half-updated widgets back to the link as if the user had edited them.
        const QSignalBlocker quiet(tls_);
        tls_->setChecked(s.tls);
    }
    status_->setText(s.enabled ? QStringLiteral("État : ") + link_.statusText()
                               : QStringLiteral("Désactivé : rien n'est publié."));
}

}  // namespace cuevane
