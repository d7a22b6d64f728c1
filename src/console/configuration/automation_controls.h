#pragma once

#include "console/common/card.h"

class QLabel;
class QVBoxLayout;

namespace cuevane {

class AutomationService;
class ProviderContainer;
class RoomStateNotifier;
class ToggleSwitch;
struct AutomationRule;

// The "Automatisations" panel: the switch, one line per rule (what it answers and where it sends, its
// last result) with "Tester", "Modifier" and "Supprimer", and "Ajouter une règle".
class AutomationControls : public Card {
    Q_OBJECT
public:
    explicit AutomationControls(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void rebuild();
    void refreshStatus(const QString& ruleId);
    void edit(const AutomationRule& rule, bool isNew);

    void refreshStandbyNote();

    AutomationService& service_;
    RoomStateNotifier& room_;
    QLabel* standbyNote_;
    ToggleSwitch* enabled_;
    QVBoxLayout* rows_;
};

// "Timer lancé → OSC 192.168.1.50:53000 /go", as the panel lists a rule.
QString describeRule(const AutomationRule& rule);

}  // namespace cuevane
