#pragma once

#include "core/models/room_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace cuevane {

class Card;
class ControllerTitleBar;
class PageKeyboard;
class ElidedLabel;
class ProviderContainer;
class RoomStateNotifier;
class RundownList;
class RundownHistory;
class ShowMoves;
class ShowShortcuts;
class TransportControls;

// The home screen: the rundown on the left, the show's controls on the right, the server status in the
// title bar. Every change goes through the controller.
class ControllerPage : public QWidget {
    Q_OBJECT
public:
    explicit ControllerPage(ProviderContainer& container, QWidget* parent = nullptr);
    ~ControllerPage() override;

    void _addTimer();
    void _editTimer(const Cuevane& timer);
    void _deleteTimer(const Cuevane& timer);
    void _clearAllTimers();
    void _showShareDialog();
    // The row's launch button: select now, start 100 ms later; a live timer asks for a second click first.
    void launch(const QString& id);
    // The show's keys (Space, ← and →) act only while the page itself has the keyboard: a control that has it
    // uses them for itself. Escape, a transport button or a click on an empty area gives it back to the page.
    bool shortcutsActive() const;

signals:
    void configurationRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QWidget* buildLeftColumn();
    QWidget* buildRightColumn();
    void onStateChanged(const RoomStatePtr& previous, const RoomStatePtr& next);
    void rebuildList();
    void refreshHeader();
    void refreshCurrentCard();
    void refreshShortcutHint();
    void takeKeyboard();

    ProviderContainer& container_;
    RoomStateNotifier& room_;
    bool autoStartDone_ = false;

    ShowMoves* moves_ = nullptr;
    RundownHistory* history_ = nullptr;
    ShowShortcuts* shortcuts_ = nullptr;
    PageKeyboard* keyboard_ = nullptr;
    ControllerTitleBar* titleBar_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QList<QPointer<QWidget>> showControls_;
    QStackedWidget* listStack_ = nullptr;
    RundownList* list_ = nullptr;
    QWidget* currentCard_ = nullptr;
    ElidedLabel* currentTitle_ = nullptr;
    ElidedLabel* currentSpeaker_ = nullptr;
    TransportControls* transport_ = nullptr;
};

}  // namespace cuevane
