#include "console/pages/page_keyboard.h"

#include "show/rules/show_shortcuts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QWidget>

namespace cuevane {

namespace {
std::optional<ShowShortcuts::Key> showKey(const QKeyEvent* key) {
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return std::nullopt;
    switch (key->key()) {
        case Qt::Key_Space: return ShowShortcuts::Key::startPause;
        case Qt::Key_Left: return ShowShortcuts::Key::previous;
        case Qt::Key_Right: return ShowShortcuts::Key::next;
        default: return std::nullopt;
    }
}
}  // namespace

PageKeyboard::PageKeyboard(QWidget& page, ShowShortcuts& shortcuts) : QObject(&page), page_(page), shortcuts_(shortcuts) {
    // Reached by a click, Escape or a transport button, never by Tab or the arrows that move focus between
    // buttons: a key meant for a control must not land on the show by way of the focus chain.
    page_.setFocusPolicy(Qt::ClickFocus);
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &PageKeyboard::activeChanged);
    // A button that locks itself after a click (Afficher, Flash…) loses the keyboard: Qt would hand it to
    // the next control, a show switch that the next Space would flip. The page takes it instead.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old && now && now != &page_ && !old->isEnabled() && page_.isAncestorOf(old) && page_.isAncestorOf(now)) take();
    });
}

PageKeyboard::~PageKeyboard() { qApp->removeEventFilter(this); }

bool PageKeyboard::active() const { return QApplication::focusWidget() == &page_; }

void PageKeyboard::take() {
    if (page_.isVisible() && !QApplication::activeModalWidget()) page_.setFocus(Qt::OtherFocusReason);
}

void PageKeyboard::keepOffControls() {
    // Reached by Tab (with a strong ring), never kept by a click, so that the next Space goes to the show and
    // not to the last switch touched. Text fields keep their clicks.
    for (QAbstractButton* b : page_.findChildren<QAbstractButton*>()) b->setFocusPolicy(Qt::TabFocus);
    // A drop-down list chosen with the mouse gives the keyboard back too: Space would open it again and the
    // arrows would change the viewers' address.
    for (QComboBox* choice : page_.findChildren<QComboBox*>()) {
        choice->setFocusPolicy(Qt::TabFocus);
        connect(choice, &QComboBox::activated, this, [this] { take(); });
    }
}

// Space starts or pauses, Left and Right step through the rundown: only when the page itself has the
// keyboard, never for a key that a focused control handed on. One press, one action.
bool PageKeyboard::keyPressed(QKeyEvent* key) {
    const auto which = showKey(key);
    if (!which || !active() || QApplication::activeModalWidget()) return false;
    key->accept();
    shortcuts_.press(*which, key->isAutoRepeat());
    return true;
}

bool PageKeyboard::keyReleased(QKeyEvent* key) {
    // Only the page's own keys: a release that a focused control passed on was never a show key's.
    const auto which = showKey(key);
    if (!which || !active()) return false;
    shortcuts_.release(*which, key->isAutoRepeat());
    return false;
}

// Escape in any control of the page, or a click where no control takes the keyboard (a card, a label, the
// margins), gives the keyboard back to the page.
bool PageKeyboard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && page_.isVisible()) {
        auto* clicked = qobject_cast<QWidget*>(watched);
        if (!clicked || (clicked != &page_ && !page_.isAncestorOf(clicked))) return false;
        for (QWidget* w = clicked; w && w != &page_; w = w->parentWidget())
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) return false;
        if (!page_.hasFocus()) page_.setFocus(Qt::MouseFocusReason);
        return false;
    }
    if (event->type() != QEvent::KeyPress || !page_.isVisible()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys never move the keyboard from one control to the next: a switch must not become the
    // target of the next Space by way of an arrow. (Text fields and the list keep theirs.)
    const bool arrow =
        key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
    if (arrow && qobject_cast<QAbstractButton*>(watched) && page_.isAncestorOf(static_cast<QWidget*>(watched))) return true;
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || QApplication::activeModalWidget()) return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == &page_ || !page_.isAncestorOf(focus) || watched != focus) return false;
    page_.setFocus(Qt::ShortcutFocusReason);
    return true;
}

}  // namespace cuevane
