#include "console/configuration/mqtt_controls.h"

#include "console/app_services.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "mqtt/mqtt_link.h"
#include "platform/file_dialogs.h"
#include "platform/platform_registry.h"
#include "show/state/provider_container.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

namespace {
QLineEdit* field(const char* name, const QString& accessible, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setAccessibleName(accessible);
    return f;
}
}  // namespace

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
    layout->addLayout(form);
    status_ = plainText(QString(), this, true);
    status_->setObjectName(QStringLiteral("mqttStatus"));
    layout->addWidget(status_);

    connect(enabled_, &ToggleSwitch::toggleRequested, this, [this](bool on) { applyFields(on); });
    for (QLineEdit* f : {host_, port_, caFile_, user_, password_, show_})
        connect(f, &QLineEdit::editingFinished, this, [this] { applyFields(link_.settings().enabled); });
    connect(tls_, &QCheckBox::toggled, this, [this] { applyFields(link_.settings().enabled); });
    connect(chooseCa_, &QPushButton::clicked, this, [this] {
        auto* dialogs = container_.platform().find<FileDialogs>();
        if (!dialogs) return;
        if (const auto file = dialogs->openFile(QStringLiteral("Autorité de certification du broker"), {"pem", "crt"})) {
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

void MqttControls::applyFields(bool enabled) {
    MqttLink::Settings s;
    s.enabled = enabled;
    s.host = host_->text().trimmed();
    s.port = port_->text().toInt();
    s.tls = tls_->isChecked();
    s.caFile = caFile_->text().trimmed();
    s.user = user_->text();
    s.password = password_->text();
    s.show = show_->text().trimmed();
    if (const auto refusal = link_.apply(s)) {
        showNotice(this, *refusal, NoticeKind::error);
        enabled_->setValue(link_.settings().enabled);
        return;
    }
    refresh();
}

void MqttControls::refresh() {
    const MqttLink::Settings& s = link_.settings();
    enabled_->setValue(s.enabled);
    auto set = [](QLineEdit* f, const QString& text) {
        if (!f->hasFocus() && f->text() != text) f->setText(text);
    };
    set(host_, s.host);
    set(port_, QString::number(s.port));
    set(caFile_, s.caFile);
    set(user_, s.user);
    set(password_, s.password);
    set(show_, s.show);
    if (tls_->isChecked() != s.tls) {
        const QSignalBlocker quiet(tls_);
        tls_->setChecked(s.tls);
    }
    status_->setText(s.enabled ? QStringLiteral("État : ") + link_.statusText()
                               : QStringLiteral("Désactivé : rien n'est publié."));
}

}  // namespace cuevane
