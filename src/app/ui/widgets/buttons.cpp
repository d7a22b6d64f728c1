#include "ui/widgets/buttons.h"

#include "ui/theme/icons.h"

#include <QPushButton>

namespace cuevane {

QPushButton* filledButton(const QString& text, char16_t glyph, const QColor& background, QWidget* parent,
                          const char* objectName) {
    auto* b = new QPushButton(materialIcon(glyph, Qt::white, 20), text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setMinimumHeight(38);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                    " padding: 8px 14px; font-weight: 600; }"
                                    "QPushButton:hover { background: %2; }")
                         .arg(background.name(), background.lighter(110).name()));
    return b;
}

}  // namespace cuevane
