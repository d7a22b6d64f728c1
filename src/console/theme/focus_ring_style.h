#pragma once

#include <QProxyStyle>

namespace cuevane {

// Fusion, with a focus ring that shows where the keyboard is: Fusion's own is a one-pixel line of the
// accent colour, hard to find in a dialog. Around a button, a check box or a radio button reached by the
// keyboard, a 2-pixel ring in the text colour is drawn over it.
class FocusRingStyle : public QProxyStyle {
public:
    FocusRingStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace cuevane
