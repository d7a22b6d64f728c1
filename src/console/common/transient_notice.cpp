/*
 * Shows a message label over a window's content and hides it when a timer runs out. showNotice()
 * finds or creates the label as a direct child of the anchor's window and has it set its text,
 * colours and place, while currentNotice() only looks it up. The label stays on as a hidden child
 * between notices, so later ones reuse it.
 */
#include "console/common/transient_notice.h"

#include "console/theme/themed.h"

#include "console/theme/theme.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace cuevane {

namespace {
// Keeps the notice at the bottom centre of its window while the window is resized.
class NoticeLabel : public QLabel {
public:
    explicit NoticeLabel(QWidget* window) : QLabel(window), timer_(this) {
        setObjectName(QStringLiteral("transientNotice"));
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        // Clicks pass through to the controls that the notice covers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
        window->installEventFilter(this);
    }
    void present(const QString& text, Fill fill, int ms) {
        setText(text);
        setStyleSheet(QStringLiteral("QLabel#transientNotice { background: %1; color: %2; border-radius: 8px;"
                                     " padding: 12px 20px; font-weight: 600; }")
                          .arg(fillColor(fill).name(), onFillColor(fill).name()));
        // Comes after the text and the style sheet, because wrapping and padding decide the height
        // that place() works with.
        place();
        show();
        raise();
        // Starting a running timer again restarts it, so a new notice gets its full time whatever
        // was left of the one before.
        timer_.start(ms);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A hidden label is not moved here: present() places it again before it is shown.
        if (watched == parent() && event->type() == QEvent::Resize && isVisible()) place();
        return false;
    }

private:
    void place() {
        const QWidget* window = parentWidget();
        const int w = qMin(window->width() - 40, 640);
        // The width is fixed first so that adjustSize() finds the wrapped height for it. A
        // 1000-wide window gives 640 and x = 180; a 500-wide one gives 460 and x = 20.
        setFixedWidth(w);
        adjustSize();
        // In a dialog the bottom holds the buttons the notice is about ("Enregistrer"): it goes to the top.
        move((window->width() - w) / 2, window->inherits("QDialog") ? 12 : window->height() - height() - 24);
    }
    QTimer timer_;
};

NoticeLabel* labelOf(QWidget* anchor, bool create) {
    if (!anchor) return nullptr;
    QWidget* window = anchor->window();
    // Direct children only: a recursive search from a main window could return the label of a
    // dialog that is its child.
    auto* label = window->findChild<NoticeLabel*>(QStringLiteral("transientNotice"), Qt::FindDirectChildrenOnly);
    if (!label && create) label = new NoticeLabel(window);
    return label;
}
}  // namespace

void showNotice(QWidget* anchor, const QString& text, NoticeKind kind, int ms) {
    NoticeLabel* label = labelOf(anchor, true);
    if (!label) return;
    label->present(text,
                   kind == NoticeKind::success   ? Fill::success
                   : kind == NoticeKind::warning ? Fill::warning
                                                 : Fill::danger,
                   ms);
}

QString currentNotice(QWidget* anchor) {
    NoticeLabel* label = labelOf(anchor, false);
    return label && label->isVisible() ? label->text() : QString();
}

}  // namespace cuevane
