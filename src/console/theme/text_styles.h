#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace cuevane {

// A bold label scaled from the default font (dialog and screen titles).
QLabel* headingLabel(const QString& text, qreal scale, QWidget* parent);
// The same font, fixed-width (keys, codes).
QFont monospace(QFont font);

}  // namespace cuevane
