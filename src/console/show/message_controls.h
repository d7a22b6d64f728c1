#pragma once

#include "console/common/card.h"
#include "core/models/speaker_message.h"

#include <QTimer>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cuevane {

class BusyLock;
class ColorChip;
class RoomStateNotifier;

// Composes the speaker message and shows, hides or flashes it. The text and the chosen colour are the
// panel's own while the operator writes; what the room sees is said above them, and a message that came
// from elsewhere (a button panel, the other post, a restart) fills them when the operator is not writing.
class MessageControls : public Card {
    Q_OBJECT
public:
    explicit MessageControls(RoomStateNotifier& room, QWidget* parent = nullptr);

    MessageColor selectedColor() const { return _selectedColor; }
    bool isProcessing() const;
    QPlainTextEdit* _messageController;

private:
    enum class Action { show, hide, flash };
    void run(Action action);
    void refresh();
    void refreshButtons();
    // What the room sees, said in the card; a message new to the room fills the field unless it has the
    // keyboard.
    void followRoomMessage();

    RoomStateNotifier& room_;
    MessageColor _selectedColor = MessageColor::green;
    BusyLock* showLock_;
    BusyLock* flashLock_;
    QTimer spinner_;
    int spinnerAngle_ = 0;
    QLabel* eyeIcon_;
    QLabel* title_;
    QLabel* badge_;
    QLabel* lengthHint_;
    QLabel* onScreen_;
    SpeakerMessagePtr seenMessage_;  // the room's message when last looked at
    QList<ColorChip*> chips_;
    QPushButton* showButton_;
    QPushButton* hideButton_;
    QPushButton* flashButton_;
    int shownVisible_ = -1;
    int shownLook_ = -1;
};

}  // namespace cuevane
