/*
 * Derives label and code fonts from a font already in use, so its other attributes carry over.
 */
#include "console/theme/text_styles.h"

#include <QLabel>

namespace cuevane {

QLabel* headingLabel(const QString& text, qreal scale, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Markup in the text is shown as typed, not interpreted.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(true);
    label->setFont(f);
    return label;
}

QFont monospace(QFont font) {
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace cuevane
