/*
 * Keeps the full string apart from the text the label shows, and cuts it anew when the string or
 * the widget's size changes.
 */
#include "console/common/elided_label.h"

namespace cuevane {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignored lets the layout give the label less or more than its hint, so a long text cannot
    // push its neighbours away.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, qMax(0, contentsRect().width()));
    // Setting the text only when the cut differs avoids a needless layout update from inside a
    // resize.
    if (shown != text()) setText(shown);
}

}  // namespace cuevane
