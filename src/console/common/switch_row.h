#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

namespace cuevane {

class ToggleSwitch;

// A settings row: a title over a smaller muted subtitle, the switch at the end. Added to `layout`; the
// switch is named `name` for tests and returned for the caller to wire.
ToggleSwitch* addSwitchRow(QVBoxLayout* layout, QWidget* parent, const QString& title, const QString& subtitle, const char* name);

}  // namespace cuevane
