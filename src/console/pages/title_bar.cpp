/*
 * Builds the empty band, keeps its colours in step with the theme, and hands the caller both the
 * frame and the row to fill.
 */
#include "console/pages/title_bar.h"

#include "console/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>

namespace cuevane {

QFrame* makeTitleBar(QWidget* parent, QHBoxLayout*& row) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("titleBar"));
    followTheme(bar, [bar] {
        const ThemeColors& c = Theme::current();
        // The rule names the object because QLabel is itself a QFrame: a plain QFrame rule would
        // give labels the border too.
        bar->setStyleSheet(QStringLiteral("QFrame#titleBar { background: %1; border-bottom: 1px solid %2; }"
                                          "QFrame#titleBar QLabel { color: %3; }")
                               .arg(c.primaryContainer.name(), c.outline.name(), c.onPrimaryContainer.name()));
    });
    row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    return bar;
}

}  // namespace cuevane
