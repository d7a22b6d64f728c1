/*
 * Lists the automation rules and turns clicks into new settings. A change copies the service's
 * settings, alters the copy and hands it to apply(); the rows are not touched then, but rebuilt
 * when settingsChanged arrives. Rules are matched by id throughout, since a row can outlast the
 * settings it was built from. A new result reaches only its own row, found by object name. The
 * standby note depends on both the rules and whether the post is following, so it is refreshed
 * from both sides.
 */
#include "console/configuration/automation_controls.h"

#include "show/state/room_state_provider.h"

#include "automations/automation_service.h"
#include "console/app_services.h"
#include "console/common/buttons.h"
#include "console/common/toggle_switch.h"
#include "console/configuration/automation_rule_dialog.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "show/state/provider_container.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace cuevane {

QString describeRule(const AutomationRule& r) {
    QString where;
    switch (r.target) {
        case AutomationRule::Target::osc: where = QStringLiteral("OSC %1:%2 %3").arg(r.host).arg(r.port).arg(r.address); break;
        // Both strings go in through one arg() call, so a "%2" inside the first is not taken for a
        // placeholder.
        case AutomationRule::Target::http: where = QStringLiteral("HTTP %1 %2").arg(r.method, r.url); break;
        case AutomationRule::Target::mqtt: where = QStringLiteral("MQTT %1").arg(r.topic); break;
    }
    return showEventLabel(r.event) + QStringLiteral(" → ") + where;
}

AutomationControls::AutomationControls(ProviderContainer& container, QWidget* parent)
    : Card(parent), service_(container.read(appServicesProvider).automations()), room_(container.read(roomStateProvider)) {
    setObjectName(QStringLiteral("automationControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* head = cardHeading(this, MaterialIcon::flashOn, QStringLiteral("Automatisations"));
    enabled_ = new ToggleSwitch(this);
    enabled_->setObjectName(QStringLiteral("automationsSwitch"));
    enabled_->setAccessibleName(QStringLiteral("Automatisations"));
    head->addWidget(enabled_);
    layout->addLayout(head);
    layout->addWidget(plainText(QStringLiteral("Quand le show change (timer lancé, passage au rouge, fin, message, écran "
                                               "noir…), prévenir la console lumière, le mélangeur ou un service web : "
                                               "un message OSC, une requête HTTP ou un message MQTT."),
                                this, true));
    // The rules live on each post: a standby sends nothing while it follows, and its own rules once it
    // writes. Said here, so that nobody learns it after a takeover.
    standbyNote_ = plainText(QString(), this, true);
    standbyNote_->setObjectName(QStringLiteral("automationsStandbyNote"));
    followTextColor(standbyNote_, [](const ThemeColors& c) { return c.warning; });
    layout->addWidget(standbyNote_);
    // Read once, while the panel is built: a note that changes later does not show here.
    if (!service_.leftOutNote().isEmpty()) {
        auto* leftOut = plainText(service_.leftOutNote(), this, true);
        leftOut->setObjectName(QStringLiteral("automationsLeftOutNote"));
        leftOut->setTextInteractionFlags(Qt::TextSelectableByMouse);
        followTextColor(leftOut, [](const ThemeColors& c) { return c.warning; });
        layout->addWidget(leftOut);
    }
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    layout->addLayout(rows_);
    auto* add = iconButton(QStringLiteral("Ajouter une règle"), MaterialIcon::add, this, "addAutomationButton");
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    layout->addLayout(addRow);

    // The switch keeps showing its old value until settingsChanged leads to rebuild(), so a
    // request that the service does not take up leaves it as it was.
    connect(enabled_, &ToggleSwitch::toggleRequested, this, [this](bool on) {
        AutomationSettings s = service_.settings();
        s.enabled = on;
        service_.apply(s);
    });
    connect(add, &QPushButton::clicked, this, [this] {
        // The id is made before the dialog opens because rows, results and later edits are all
        // found by it.
        AutomationRule r;
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        edit(r, true);
    });
    connect(&service_, &AutomationService::settingsChanged, this, &AutomationControls::rebuild);
    connect(&service_, &AutomationService::statusChanged, this, &AutomationControls::refreshStatus);
    // Following can start or stop with no change to the rules, so the note needs this trigger
    // besides rebuild().
    connect(&room_, &RoomStateNotifier::followingChanged, this, &AutomationControls::refreshStandbyNote);
    // Must come last: it uses enabled_, standbyNote_ and rows_, which have no value until the code
    // above sets them.
    rebuild();
}

// Chooses between three cases: no note when the post is not following, a warning when its own
// rules are absent or switched off, and otherwise the number of rules it holds. The absent and
// switched-off cases share one text, since either way nothing would be sent after a takeover.
void AutomationControls::refreshStandbyNote() {
    const int rules = int(service_.settings().rules.size());
    // An unnamed writer gets a general wording, so the sentence still reads well.
    const QString writer = room_.followedWriter().isEmpty() ? QStringLiteral("la régie") : "« " + room_.followedWriter() + " »";
    const QString text = !room_.following() ? QString()
                         : rules == 0 || !service_.settings().enabled
                             ? QStringLiteral(
                                   "Poste de secours : les règles de %1 ne sont pas sur ce poste. Après une prise de main, "
                                   "rien ne sera envoyé tant que vous n'aurez pas créé les mêmes règles ici.")
                                   .arg(writer)
                             : QStringLiteral(
                                   "Poste de secours : rien n'est envoyé tant que ce poste suit %1 ; après une prise de main, "
                                   "ce sont les %2 règle(s) ci-dessous qui s'appliquent.")
                                   .arg(writer)
                                   .arg(rules);
    standbyNote_->setText(text);
    // Hidden when empty, because a visible empty label would still take a place and its spacing in
    // the layout.
    standbyNote_->setVisible(!text.isEmpty());
}

// Opens the dialog and returns at once; the result is handled when the dialog is accepted. The
// settings are read again at that moment, so changes made elsewhere while it was open are kept. If
// an edited rule has been deleted meanwhile, no id matches and the edit is dropped.
void AutomationControls::edit(const AutomationRule& rule, bool isNew) {
    auto* dialog = new AutomationRuleDialog(rule, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The id is copied because `rule` refers to a caller's local or to an entry in the service's
    // settings, and either may be gone when the dialog is accepted.
    connect(dialog, &QDialog::accepted, this, [this, dialog, isNew, id = rule.id] {
        AutomationSettings s = service_.settings();
        if (isNew) {
            if (s.rules.size() >= AutomationSettings::kMaxRules) return;
            s.rules.append(dialog->rule());
        } else {
            for (AutomationRule& r : s.rules)
                if (r.id == id) r = dialog->rule();
        }
        service_.apply(s);
    });
    dialog->open();
}

// Throws the rows away and makes new ones from the current settings, which also brings the switch
// and the standby note up to date.
void AutomationControls::rebuild() {
    const AutomationSettings& s = service_.settings();
    enabled_->setValue(s.enabled);
    refreshStandbyNote();
    // Later: the rebuild may come from a click on a button of a row.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden now, since the deferred deletion would otherwise leave the old row on screen
            // until the event loop runs.
            w->hide();
            // The old row still exists when the new ones are made. With its name kept,
            // refreshStatus() could find it instead of the new row for the same id.
            w->setObjectName(QString());
            w->deleteLater();
        }
        // takeAt() hands over the layout item but not its widget, so the two are freed separately.
        delete item;
    }
    if (s.rules.isEmpty()) {
        rows_->addWidget(plainText(QStringLiteral("Aucune règle."), this, true));
        return;
    }
    for (const AutomationRule& rule : s.rules) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("automationRule-") + rule.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->addWidget(plainText(describeRule(rule), row));
        auto* status = plainText(QString(), row, true);
        status->setObjectName(QStringLiteral("automationStatus"));
        // The colour function reads the "failing" property each time it runs, so it answers for
        // the latest result that refreshStatus() stored, not for the one at creation.
        followTextColor(status, [status](const ThemeColors& c) {
            return status->property("failing").toBool() ? c.errorText : c.successText;
        });
        texts->addWidget(status);
        line->addLayout(texts, 1);
        auto button = [row, line](const QString& text, const char* name) {
            auto* b = new QPushButton(text, row);
            b->setObjectName(QString::fromLatin1(name));
            line->addWidget(b);
            return b;
        };
        // Copied for the handlers below, which run long after this loop, when the settings that
        // `rule` refers to may have been replaced.
        const QString id = rule.id;
        auto* active = new QCheckBox(QStringLiteral("Active"), row);
        active->setObjectName(QStringLiteral("automationEnabledBox"));
        // Set before toggled is connected: the other way round, filling in the box would call
        // apply() from inside the rebuild.
        active->setChecked(rule.enabled);
        line->addWidget(active);
        connect(active, &QCheckBox::toggled, this, [this, id](bool on) {
            AutomationSettings next = service_.settings();
            for (AutomationRule& r : next.rules)
                if (r.id == id) r.enabled = on;
            service_.apply(next);
        });
        connect(button(QStringLiteral("Tester"), "testAutomationButton"), &QPushButton::clicked, this,
                [this, id] { service_.test(id); });
        connect(button(QStringLiteral("Modifier"), "editAutomationButton"), &QPushButton::clicked, this, [this, id] {
            // Looks the rule up again so that the dialog starts from its current content. If the
            // id no longer exists, nothing opens.
            for (const AutomationRule& r : service_.settings().rules)
                if (r.id == id) return edit(r, false);
        });
        connect(button(QStringLiteral("Supprimer"), "deleteAutomationButton"), &QPushButton::clicked, this, [this, id] {
            AutomationSettings next = service_.settings();
            next.rules.removeIf([&id](const AutomationRule& r) { return r.id == id; });
            service_.apply(next);
        });
        rows_->addWidget(row);
        // Needs the row to be named and to sit under this panel already, because the lookup goes
        // by both. It also hides the status line when there is no result yet.
        refreshStatus(id);
    }
}

// Runs for a new row and for each statusChanged. A rule that has no row is passed over.
void AutomationControls::refreshStatus(const QString& ruleId) {
    auto* row = findChild<QWidget*>(QStringLiteral("automationRule-") + ruleId);
    if (!row) return;
    auto* status = row->findChild<QLabel*>(QStringLiteral("automationStatus"));
    const QString text = service_.status(ruleId);
    const bool error = service_.statusIsError(ruleId);
    // A result "OK" shows as "✓ OK", or as "⚠ OK" if it is an error; an empty one gets no sign and
    // hides the line.
    status->setText(text.isEmpty() ? QString() : (error ? QStringLiteral("⚠ ") : QStringLiteral("✓ ")) + text);
    status->setVisible(!text.isEmpty());
    status->setProperty("failing", error);
    // Gives the new result its colour at once, with the same choice as the colour function set in
    // rebuild().
    QPalette p = status->palette();
    p.setColor(QPalette::WindowText, error ? Theme::current().errorText : Theme::current().successText);
    status->setPalette(p);
}

}  // namespace cuevane
