/*
 * Edits one rule in a form whose middle part follows the chosen target. The constructor fills the
 * OSC, HTTP and MQTT pages from the rule, whichever is in use. rule() puts the fields back
 * together over the original, and accept() lets the dialog close only if that result reports no
 * problem. The dialog saves nothing itself: its opener reads rule() once it has been accepted.
 */
#include "console/configuration/automation_rule_dialog.h"

#include "console/common/card.h"
#include "console/theme/themed.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Returns the widget in its own type, so the call can wrap a `new` inside an assignment. The first
// name serves lookups in code, the second is the one assistive tools announce.
template <typename W>
W* named(W* w, const char* name, const QString& accessible) {
    w->setObjectName(QString::fromLatin1(name));
    w->setAccessibleName(accessible);
    return w;
}
}  // namespace

AutomationRuleDialog::AutomationRuleDialog(const AutomationRule& rule, QWidget* parent) : QDialog(parent), original_(rule) {
    setObjectName(QStringLiteral("automationRuleDialog"));
    setWindowTitle(QStringLiteral("Règle d'automatisation"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    event_ = named(new QComboBox(this), "automationEventBox", QStringLiteral("Événement"));
    // "Timer repris" beside the start and the pause it belongs with; the rest in their order.
    QList<int> order{int(ShowEvent::started), int(ShowEvent::paused), int(ShowEvent::resumed)};
    // Appends the values not listed above in ascending order, so each event appears exactly once.
    for (int i = 0; i < kShowEventCount; ++i)
        if (!order.contains(i)) order << i;
    // Each entry carries its event's number as data; rule() reads the event from there, not from
    // the position in the list.
    for (int i : order) event_->addItem(showEventLabel(static_cast<ShowEvent>(i)), i);
    event_->setCurrentIndex(static_cast<int>(rule.event));
    form->addRow(QStringLiteral("Quand :"), event_);
    target_ = named(new QComboBox(this), "automationTargetBox", QStringLiteral("Envoyer"));
    target_->addItems({QStringLiteral("un message OSC"), QStringLiteral("une requête HTTP"), QStringLiteral("un message MQTT")});
    // The index serves as the enum value here and in rule(), and as the page number in pages_. The
    // items, the enum and the order of the addWidget() calls below must therefore agree; a new
    // target has to be added at the same place in all three.
    target_->setCurrentIndex(static_cast<int>(rule.target));
    form->addRow(QStringLiteral("Envoyer :"), target_);
    layout->addLayout(form);

    pages_ = new QStackedWidget(this);
    auto* osc = new QWidget(pages_);
    auto* oscForm = new QFormLayout(osc);
    oscHost_ = named(new QLineEdit(rule.host, osc), "automationOscHostField", QStringLiteral("Destinataire OSC"));
    oscPort_ = named(new QSpinBox(osc), "automationOscPortField", QStringLiteral("Port OSC"));
    oscPort_->setRange(1, 65535);
    // A stored port outside the range is pulled in: 0 becomes 1 and 70000 becomes 65535. Saving
    // the dialog then keeps the corrected value.
    oscPort_->setValue(std::clamp(rule.port, 1, 65535));
    oscAddress_ = named(new QLineEdit(rule.address, osc), "automationOscAddressField", QStringLiteral("Adresse OSC"));
    oscArguments_ = named(new QLineEdit(rule.arguments, osc), "automationOscArgumentsField", QStringLiteral("Arguments OSC"));
    oscArguments_->setPlaceholderText(QStringLiteral("Ex. {title} {remaining_s} 1"));
    oscForm->addRow(QStringLiteral("Destinataire :"), oscHost_);
    oscForm->addRow(QStringLiteral("Port :"), oscPort_);
    oscForm->addRow(QStringLiteral("Adresse :"), oscAddress_);
    oscForm->addRow(QStringLiteral("Arguments :"), oscArguments_);
    pages_->addWidget(osc);

    auto* http = new QWidget(pages_);
    auto* httpForm = new QFormLayout(http);
    method_ = named(new QComboBox(http), "automationMethodBox", QStringLiteral("Méthode HTTP"));
    method_->addItems({QStringLiteral("POST"), QStringLiteral("GET")});
    // The box is not editable, so a stored method that matches neither entry leaves the first one,
    // POST, selected.
    method_->setCurrentText(rule.method);
    url_ = named(new QLineEdit(rule.url, http), "automationUrlField", QStringLiteral("URL"));
    url_->setPlaceholderText(QStringLiteral("Ex. http://192.168.1.50:8000/cue?titre={title}"));
    body_ = named(new QPlainTextEdit(rule.body, http), "automationBodyField", QStringLiteral("Corps de la requête"));
    body_->setMaximumHeight(80);
    timeout_ = named(new QSpinBox(http), "automationTimeoutField", QStringLiteral("Délai maximal"));
    timeout_->setRange(100, AutomationRule::kMaxTimeoutMs);
    timeout_->setSingleStep(500);
    timeout_->setSuffix(QStringLiteral(" ms"));
    // Held to the same bounds as the spin box: a stored 50 opens as 100 ms.
    timeout_->setValue(std::clamp(rule.timeoutMs, 100, AutomationRule::kMaxTimeoutMs));
    otherHosts_ = named(new QCheckBox(QStringLiteral("Suivre une redirection vers un autre hôte"), http),
                        "automationOtherHostsBox", QStringLiteral("Suivre une redirection vers un autre hôte"));
    otherHosts_->setChecked(rule.allowOtherHosts);
    httpForm->addRow(QStringLiteral("Méthode :"), method_);
    httpForm->addRow(QStringLiteral("URL :"), url_);
    httpForm->addRow(QStringLiteral("Corps (POST) :"), body_);
    httpForm->addRow(QStringLiteral("Délai :"), timeout_);
    httpForm->addRow(QString(), otherHosts_);
    pages_->addWidget(http);

    auto* mqtt = new QWidget(pages_);
    auto* mqttForm = new QFormLayout(mqtt);
    topic_ = named(new QLineEdit(rule.topic, mqtt), "automationTopicField", QStringLiteral("Sujet MQTT"));
    topic_->setPlaceholderText(QStringLiteral("Ex. regie/cuevane/{event}"));
    payload_ = named(new QLineEdit(rule.payload, mqtt), "automationPayloadField", QStringLiteral("Message MQTT"));
    mqttForm->addRow(QStringLiteral("Sujet :"), topic_);
    mqttForm->addRow(QStringLiteral("Message :"), payload_);
    mqttForm->addRow(plainText(QStringLiteral("Publié par le lien MQTT du spectacle (Réseau de spectacle)."), mqtt, true));
    pages_->addWidget(mqtt);
    // The target was selected before the connection below exists, so the first page has to be set
    // by hand; without this, an MQTT rule would open on the OSC page.
    pages_->setCurrentIndex(target_->currentIndex());
    connect(target_, &QComboBox::currentIndexChanged, pages_, &QStackedWidget::setCurrentIndex);
    layout->addWidget(pages_);

    layout->addWidget(plainText(QStringLiteral("Champs variables : {event} {title} {speaker} {remaining} {remaining_s} "
                                               "{position} {count} {next_title} {message} {color} {blackout} {time}"),
                                this, true));
    error_ = plainText(QString(), this);
    error_->setObjectName(QStringLiteral("automationRuleError"));
    followTextColor(error_, [](const ThemeColors& c) { return c.errorText; });
    // Takes no room in the dialog until accept() has a reason to show.
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Enregistrer"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("automationSaveButton"));
    auto* cancel = buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("automationCancelButton"));
    // accept() is virtual, so this connection reaches the override below and the button cannot
    // skip its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Builds the rule from the fields as they stand, so it serves accept() before closing and the
// opener afterwards. The fields of all three targets are taken, not just the visible page, so
// changing the target loses nothing that was typed on another page.
AutomationRule AutomationRuleDialog::rule() const {
    // Starting from the original keeps what the form has no field for, such as the rule's id and
    // whether it is enabled.
    AutomationRule r = original_;
    r.event = static_cast<ShowEvent>(event_->currentData().toInt());
    r.target = static_cast<AutomationRule::Target>(target_->currentIndex());
    // Host, address, URL and topic lose blanks at their ends, such as those picked up when
    // pasting. Arguments, body and payload stay as typed, because blanks there may be part of what
    // is sent.
    r.host = oscHost_->text().trimmed();
    r.port = oscPort_->value();
    r.address = oscAddress_->text().trimmed();
    r.arguments = oscArguments_->text();
    r.method = method_->currentText();
    r.url = url_->text().trimmed();
    r.body = body_->toPlainText();
    r.timeoutMs = timeout_->value();
    r.allowOtherHosts = otherHosts_->isChecked();
    r.topic = topic_->text().trimmed();
    r.payload = payload_->text();
    return r;
}

// problem() gives a reason or nothing. With a reason, the base class is not called, so accepted is
// not emitted and the opener saves nothing. The message stays until the next attempt replaces it
// or succeeds.
void AutomationRuleDialog::accept() {
    if (const auto why = rule().problem()) {
        error_->setText(QStringLiteral("⚠ ") + *why);
        error_->show();
        return;
    }
    QDialog::accept();
}

}  // namespace cuevane
