#pragma once

#include "automations/automation_rule.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QStackedWidget;

namespace cuevane {

// Edits one automation: the event, the target and its fields. "Enregistrer" keeps the dialog open with the
// reason while the rule cannot be sent.
class AutomationRuleDialog : public QDialog {
    Q_OBJECT
public:
    AutomationRuleDialog(const AutomationRule& rule, QWidget* parent = nullptr);
    AutomationRule rule() const;

    void accept() override;

private:
    AutomationRule original_;
    QComboBox* event_;
    QComboBox* target_;
    QStackedWidget* pages_;
    QLineEdit* oscHost_;
    QSpinBox* oscPort_;
    QLineEdit* oscAddress_;
    QLineEdit* oscArguments_;
    QComboBox* method_;
    QLineEdit* url_;
    QPlainTextEdit* body_;
    QSpinBox* timeout_;
    QCheckBox* otherHosts_;
    QLineEdit* topic_;
    QLineEdit* payload_;
    QLabel* error_;
};

}  // namespace cuevane
