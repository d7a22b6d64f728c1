/*
 * Builds one settings line from two plain-text labels and a switch, and appends it to the caller's
 * layout. The value is left unset and the signal unconnected.
 */
#include "console/common/switch_row.h"

#include "console/common/toggle_switch.h"
#include "console/theme/themed.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace cuevane {

ToggleSwitch* addSwitchRow(QVBoxLayout* layout, QWidget* parent, const QString& title, const QString& subtitle,
                           const char* name) {
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* titleLabel = new QLabel(title, parent);
    // Plain text shows characters such as "<" as they are instead of reading them as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    auto* subtitleLabel = new QLabel(subtitle, parent);
    subtitleLabel->setTextFormat(Qt::PlainText);
    QFont small = subtitleLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    subtitleLabel->setFont(small);
    followTextColor(subtitleLabel, [](const ThemeColors& c) { return c.mutedText; });
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    auto* toggle = new ToggleSwitch(parent);
    toggle->setObjectName(QString::fromLatin1(name));
    // The switch carries no text of its own, so assistive tools get the title and subtitle through
    // these two properties.
    toggle->setAccessibleName(title);
    toggle->setAccessibleDescription(subtitle);
    // Stretch 1 gives the texts the spare width and so pushes the switch to the end.
    row->addLayout(texts, 1);
    row->addWidget(toggle);
    layout->addLayout(row);
    return toggle;
}

}  // namespace cuevane
