#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace cuevane {

class ShowShortcuts;

// Where the keyboard goes on the controller page. The show's keys (Space, ← and →) act only while the page
// itself has the keyboard: a control that has it uses them for itself. Escape, a transport button or a
// click on an empty area gives it back to the page; Tab reaches every control, a click does not leave the
// keyboard on a button, and the arrows never move it from one control to the next.
class PageKeyboard : public QObject {
    Q_OBJECT
public:
    PageKeyboard(QWidget& page, ShowShortcuts& shortcuts);
    ~PageKeyboard() override;

    bool active() const;
    // The page takes the keyboard, unless a dialog is open or the page is hidden.
    void take();
    // Buttons, switches and drop-down lists of the page: reached by Tab, never kept by a click.
    void keepOffControls();
    // The page's own key events; true when the show took the key.
    bool keyPressed(QKeyEvent* key);
    bool keyReleased(QKeyEvent* key);

signals:
    // The page gained or lost the keyboard.
    void activeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& page_;
    ShowShortcuts& shortcuts_;
};

}  // namespace cuevane
