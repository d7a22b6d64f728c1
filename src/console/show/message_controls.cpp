/*
 * Lets the operator write a message, pick its colour and put it on screen, hide it or flash it.
 * The field and the selected colour are a draft: they reach the room only through run(), which
 * also takes a lock that disables the buttons for a while. In the other direction, each change of
 * the room calls refresh(), where followRoomMessage() may copy a new message into the draft and
 * describes what is on screen. The badge, icons and styles are redrawn only when the recorded look
 * differs.
 */
#include "console/show/message_controls.h"

#include "show/display/show_display.h"

#include "console/common/busy_lock.h"
#include "console/common/color_chip.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "core/support/log.h"
#include "show/state/room_state_provider.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

namespace {
QPushButton* actionButton(QWidget* parent, const char* name, const QString& label) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIconSize(QSize(20, 20));
    b->setMinimumHeight(38);
    return b;
}
}  // namespace

MessageControls::MessageControls(RoomStateNotifier& room, QWidget* parent)
    : Card(parent), room_(room), showLock_(new BusyLock(300, this)), flashLock_(new BusyLock(500, this)), spinner_(this) {
    setObjectName(QStringLiteral("messageControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* head = new QHBoxLayout;
    eyeIcon_ = new QLabel(this);
    title_ = new QLabel(QStringLiteral("Message au speaker"), this);
    title_->setObjectName(QStringLiteral("messageTitle"));
    badge_ = new QLabel(QStringLiteral("AFFICHÉ"), this);
    badge_->setObjectName(QStringLiteral("shownBadge"));
    followTheme(badge_, [this] {
        badge_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-weight: bold; border-radius: 4px;"
                                             " padding: 2px 8px; }")
                                  .arg(fillColor(Fill::danger).name(), onFillColor(Fill::danger).name()));
    });
    head->addWidget(eyeIcon_);
    head->addWidget(title_);
    head->addWidget(badge_);
    head->addStretch();
    layout->addLayout(head);

    onScreen_ = new QLabel(this);
    onScreen_->setObjectName(QStringLiteral("messageOnScreen"));
    onScreen_->setWordWrap(true);
    onScreen_->setTextFormat(Qt::PlainText);
    onScreen_->hide();
    followTextColor(onScreen_, [](const ThemeColors& c) { return c.mutedText; });
    layout->addWidget(onScreen_);

    layout->addWidget(new QLabel(QStringLiteral("Texte du message"), this));
    _messageController = new QPlainTextEdit(this);
    _messageController->setObjectName(QStringLiteral("messageField"));
    _messageController->setAccessibleName(QStringLiteral("Message pour l'intervenant"));
    _messageController->setPlaceholderText(QStringLiteral("Entrez votre message..."));
    _messageController->setTabChangesFocus(true);
    // Room for two lines plus 16 pixels: a line spacing of 18 gives a height of 52.
    _messageController->setMaximumHeight(_messageController->fontMetrics().lineSpacing() * 2 + 16);
    layout->addWidget(_messageController);
    lengthHint_ = new QLabel(this);
    lengthHint_->setObjectName(QStringLiteral("messageLengthHint"));
    lengthHint_->setWordWrap(true);
    lengthHint_->hide();
    followTextColor(lengthHint_, [](const ThemeColors& c) { return c.warning; });
    layout->addWidget(lengthHint_);
    // Fires for typing and also when followRoomMessage() fills the field, so the hint and the
    // on-screen line follow both.
    connect(_messageController, &QPlainTextEdit::textChanged, this, [this] {
        const QString hint = messageLengthHint(_messageController->toPlainText());
        if (lengthHint_->text() != hint) lengthHint_->setText(hint);
        lengthHint_->setVisible(!hint.isEmpty());
        followRoomMessage();
    });

    auto* colours = new QHBoxLayout;
    colours->addWidget(new QLabel(QStringLiteral("Couleur: "), this));
    // The order must match the numeric values of MessageColor, because refresh() selects a chip by
    // comparing its index with the selected colour.
    const struct {
        const char* label;
        Fill fill;
        MessageColor value;
    } chips[] = {{"Vert", Fill::success, MessageColor::green},
                 {"Orange", Fill::warning, MessageColor::orange},
                 {"Rouge", Fill::danger, MessageColor::red}};
    for (const auto& c : chips) {
        auto* chip = new ColorChip(c.fill, QString::fromUtf8(c.label), this);
        chip->setObjectName(QStringLiteral("chip") + QString::fromUtf8(c.label));
        // Copied for the lambda, since the chips array is gone once the constructor returns.
        const MessageColor value = c.value;
        connect(chip, &ColorChip::clicked, this, [this, value] {
            _selectedColor = value;
            refresh();
        });
        chips_ << chip;
        colours->addWidget(chip);
    }
    colours->addStretch();
    layout->addLayout(colours);

    auto* actions = new QHBoxLayout;
    showButton_ = actionButton(this, "showButton", QStringLiteral("Afficher"));
    hideButton_ = actionButton(this, "hideButton", QStringLiteral("Masquer"));
    flashButton_ = actionButton(this, "flashButton", QStringLiteral("Flash"));
    actions->addWidget(showButton_);
    actions->addWidget(hideButton_);
    actions->addWidget(flashButton_);
    layout->addLayout(actions);
    // Decided once for every show: a message belongs to the room, not to one talk.
    auto* keeps = new QLabel(QStringLiteral("Le message reste affiché quand le timer change : masquez-le au besoin."), this);
    keeps->setObjectName(QStringLiteral("messageStaysHint"));
    keeps->setWordWrap(true);
    followTextColor(keeps, [](const ThemeColors& c) { return c.mutedText; });
    layout->addWidget(keeps);
    connect(showButton_, &QPushButton::clicked, this, [this] { run(Action::show); });
    connect(hideButton_, &QPushButton::clicked, this, [this] { run(Action::hide); });
    connect(flashButton_, &QPushButton::clicked, this, [this] { run(Action::flash); });

    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        // Eight steps make a turn, 640 ms at this interval; 315 + 45 wraps to 0.
        spinnerAngle_ = (spinnerAngle_ + 45) % 360;
        refreshButtons();
    });
    connect(showLock_, &BusyLock::changed, this, &MessageControls::refreshButtons);
    connect(flashLock_, &BusyLock::changed, this, &MessageControls::refreshButtons);
    connect(&room_, &RoomStateNotifier::changed, this, &MessageControls::refresh);
    followTheme(this, [this] {
        // -1 matches no real look, so the refresh below redraws everything coloured by the theme.
        shownVisible_ = -1;
        shownLook_ = -1;
        for (ColorChip* chip : chips_) chip->update();
        refresh();
    });
}

// Either lock blocks all three buttons, so a flash cannot overlap a show or a hide.
bool MessageControls::isProcessing() const { return showLock_->isBusy() || flashLock_->isBusy(); }

// Carries out a button press. The click is logged before the checks, so an ignored one appears in
// the log too. Showing and flashing need some text, hiding does not. The lock is taken before the
// room is changed, so a refresh set off by that change already finds the panel busy.
void MessageControls::run(Action action) {
    static const char* const lines[] = {"🔵 Bouton AFFICHER cliqué", "🟠 Bouton MASQUER cliqué", "⚡ Bouton FLASH cliqué"};
    log(QString::fromUtf8(lines[static_cast<int>(action)]));
    const QString text = _messageController->toPlainText();
    if (isProcessing() || (action != Action::hide && text.isEmpty())) return;
    (action == Action::flash ? flashLock_ : showLock_)->tryTake();
    // No control of the panel keeps the focus, so that the keyboard goes back to the show.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    switch (action) {
        case Action::show: room_.showMessage(text, _selectedColor); break;
        case Action::hide: room_.hideMessage(); break;
        // The draft is shown first, so that the flash applies to the text and colour now in the
        // panel.
        case Action::flash:
            room_.showMessage(text, _selectedColor);
            room_.flashMessage();
            break;
    }
}

// Adopts a new message of the room into the draft, then rewrites the line saying what is on
// screen. It relies on the room holding a message object even when nothing is shown.
void MessageControls::followRoomMessage() {
    const SpeakerMessagePtr& message = room_.state().message();
    if (message != seenMessage_) {
        // A new object with the same text and colour, differing only in visibility for instance,
        // does not count as new and leaves the draft alone.
        const bool newText =
            !seenMessage_ || seenMessage_->text() != message->text() || seenMessage_->color() != message->color();
        // Recorded before the field is written: setPlainText() re-enters this method, and the
        // inner call must find the message already seen and go straight to the line. The outer
        // call then returns, its work done.
        seenMessage_ = message;
        // A focused field keeps its draft. As the message is already recorded as seen, it is not
        // copied in later when the focus leaves.
        if (newText && message->visible() && !message->text().isEmpty() && !_messageController->hasFocus() &&
            message->text() != _messageController->toPlainText()) {
            _selectedColor = message->color();
            _messageController->setPlainText(message->text());  // comes back here through textChanged
            return;
        }
        if (newText && message->visible() && !_messageController->hasFocus()) _selectedColor = message->color();
    }
    QString said;
    if (message->visible() && !message->text().isEmpty()) {
        static const QString colours[] = {QStringLiteral("vert"), QStringLiteral("orange"), QStringLiteral("rouge")};
        // Only the display is cut: 140 characters stay whole, 200 become 140 plus the ellipsis.
        // The comparison with the draft below uses the full text.
        const QString text = message->text().size() > 140 ? message->text().left(140) + QChar(0x2026) : message->text();
        said = QStringLiteral("À l'écran (%1) : « %2 »").arg(colours[static_cast<int>(message->color())], text);
        if (message->text() != _messageController->toPlainText() || message->color() != _selectedColor)
            said += QStringLiteral(" — pas encore le texte ou la couleur ci-dessous : « Afficher » les met à l'écran.");
    }
    if (onScreen_->text() != said) onScreen_->setText(said);
    onScreen_->setVisible(!said.isEmpty());
}

void MessageControls::refresh() {
    // Must precede the chips, as it may change the selected colour they show.
    followRoomMessage();
    for (int i = 0; i < chips_.size(); ++i) chips_[i]->setSelected(static_cast<int>(_selectedColor) == i);
    const int visible = room_.state().message()->visible() ? 1 : 0;
    if (visible != shownVisible_) {
        shownVisible_ = visible;
        const ThemeColors& c = Theme::current();
        badge_->setVisible(visible);
        eyeIcon_->setPixmap(visible ? materialPixmap(MaterialIcon::visibility, c.errorText, 24)
                                    : materialPixmap(MaterialIcon::visibilityOff, c.primary, 24));
        QFont f = title_->font();
        f.setBold(visible);
        title_->setFont(f);
        QPalette p = title_->palette();
        p.setColor(QPalette::WindowText, visible ? c.errorText : c.onSurface);
        title_->setPalette(p);
        setTint(visible ? c.danger : QColor());
        setProperty("messageShown", bool(visible));
    }
    refreshButtons();
}

void MessageControls::refreshButtons() {
    const bool busy = isProcessing();
    // Starting an active QTimer again restarts its interval, so frequent refreshes would hold back
    // the next step of the spinner.
    if (busy && !spinner_.isActive()) spinner_.start();
    if (!busy) spinner_.stop();
    const bool visible = room_.state().message()->visible();
    // Every commit reaches here: the icons and the style are redrawn only when their look changes.
    const int look = (busy ? spinnerAngle_ + 1 : 0) * 2 + (visible ? 1 : 0);
    // The number packs spinner angle and visibility: 0 is idle and hidden, 1 idle and visible, and
    // busy at 45° with a visible message gives (45 + 1) * 2 + 1 = 93. The added 1 keeps busy at 0°
    // apart from idle.
    if (look == shownLook_) return;
    shownLook_ = look;
    const QColor onButton = visible ? onFillColor(Fill::danger) : Theme::current().primary;
    const QPixmap spin = spinnerPixmap(Theme::current().mutedText, 20, spinnerAngle_);
    showButton_->setIcon(busy ? QIcon(spin) : materialIcon(MaterialIcon::visibility, onButton, 20));
    hideButton_->setIcon(busy ? QIcon(spin) : materialIcon(MaterialIcon::visibilityOff, Theme::current().primary, 20));
    flashButton_->setIcon(busy ? QIcon(spin) : materialIcon(MaterialIcon::flashOn, Theme::current().primary, 20));
    showButton_->setStyleSheet(
        visible ? QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px;"
                                 " padding: 6px 14px; font-weight: 600; }"
                                 "QPushButton:disabled { background: %3; }")
                      .arg(fillColor(Fill::danger).name(), onFillColor(Fill::danger).name(), Theme::current().outline.name())
                : QString());
    // Can sit behind the early return because busy is part of the look: any change of it gets
    // here.
    for (QPushButton* b : {showButton_, hideButton_, flashButton_}) b->setEnabled(!busy);
}

}  // namespace cuevane
