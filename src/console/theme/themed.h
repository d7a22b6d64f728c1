#pragma once

#include "console/theme/theme.h"

#include <functional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace cuevane {

// The colours a control is drawn in, read from the current scheme every time it changes.
enum class Fill { primary, success, warning, danger };
QColor fillColor(Fill fill);
QColor onFillColor(Fill fill);

using ColorOf = std::function<QColor(const ThemeColors&)>;

// A label's text colour, kept in the current scheme.
void followTextColor(QLabel* label, ColorOf color);
// A label showing an icon of the Material font, kept in the current scheme.
void followPixmap(QLabel* label, char16_t glyph, ColorOf color, int size);
// A button's icon, kept in the current scheme.
void followIcon(QAbstractButton* button, char16_t glyph, ColorOf color, int size);

}  // namespace cuevane
