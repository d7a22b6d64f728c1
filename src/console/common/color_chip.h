#pragma once

#include "console/theme/themed.h"

#include <QAbstractButton>

namespace cuevane {

// The colour choice chip of the message panel: light when not chosen, filled with a check when chosen. Its
// colours are read from the scheme when it paints.
class ColorChip : public QAbstractButton {
    Q_OBJECT
public:
    ColorChip(Fill fill, const QString& label, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

    // The text colour of a chip that is not chosen, and the light background it sits on.
    static QColor textColor(Fill fill, const ThemeColors& c);
    static QColor lightBackground(Fill fill, const ThemeColors& c);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fill fill_;
    bool selected_ = false;
};

}  // namespace cuevane
