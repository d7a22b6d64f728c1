#pragma once

#include "console/theme/themed.h"

#include <QString>

class QPushButton;
class QWidget;

namespace cuevane {

// A raised button with its text and icon on a solid colour of the scheme (the console's "do it" buttons).
QPushButton* filledButton(const QString& text, char16_t glyph, Fill fill, QWidget* parent, const char* objectName);
// A plain button with a small icon in the scheme's primary colour (copy a key, add a rule…).
QPushButton* iconButton(const QString& text, char16_t glyph, QWidget* parent, const char* objectName);
// The style sheet of such a button in the current scheme.
QString filledStyle(Fill fill, int radius = 8);

}  // namespace cuevane
