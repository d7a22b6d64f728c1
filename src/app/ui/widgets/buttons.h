#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

namespace cuevane {

// A raised button with white text and icon on a solid colour (the console's "do it" buttons).
QPushButton* filledButton(const QString& text, char16_t glyph, const QColor& background, QWidget* parent,
                          const char* objectName);

}  // namespace cuevane
