#pragma once

#include <QWidget>

namespace cuevane {

class PageKeyboard;
class ProviderContainer;

// The second screen: the set-up panels in one scrolling column. Leaving it saves or cancels nothing:
// every panel applies its changes at once. The show stays in reach: its title and countdown in the title
// bar, and its keys (Space, ← and →) as on the controller page, whenever the page itself has the keyboard.
class ConfigurationPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigurationPage(ProviderContainer& container, QWidget* parent = nullptr);

    // The page takes the keyboard (when it is shown).
    void takeKeyboard();

signals:
    void backRequested();

protected:
    void keyPressEvent(QKeyEvent* key) override;
    void keyReleaseEvent(QKeyEvent* key) override;
    void showEvent(QShowEvent* event) override;

private:
    PageKeyboard* keyboard_ = nullptr;
};

}  // namespace cuevane
