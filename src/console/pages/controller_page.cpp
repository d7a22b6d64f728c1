/*
 * Lays out the operator's home page and keeps it in step with the room state. Clicks and keys go
 * out to the room, the show moves or a dialog; the result comes back through the room's changed
 * signal, which refreshes the list, the header and the current timer's card from the state. The
 * constructor borrows the shared services first, then builds both columns, then connects the
 * signals and fills the widgets once, and that order matters because later steps use pointers set
 * by earlier ones. While the room follows another show, the controls that act on the show are
 * disabled. The first show event also starts the automatic start-up, once per page.
 */
#include "console/pages/controller_page.h"
#include "timecode/timecode_chase.h"

#include "console/app_services.h"
#include "console/auto_start_service.h"
#include "console/common/buttons.h"
#include "console/common/card.h"
#include "console/common/confirm_dialog.h"
#include "console/common/elided_label.h"
#include "console/common/line_splitter.h"
#include "console/common/transient_notice.h"
#include "console/configuration/server_controls.h"
#include "console/configuration/share_dialog.h"
#include "console/pages/controller_title_bar.h"
#include "console/pages/page_keyboard.h"
#include "console/rundown/rundown_list.h"
#include "console/rundown/rundown_model.h"
#include "console/rundown/timer_editor_dialog.h"
#include "console/rundown/timer_list_item.h"
#include "console/show/advanced_controls.h"
#include "console/show/message_controls.h"
#include "console/show/show_progress_bar_live.h"
#include "console/show/standby_banner.h"
#include "console/show/transport_controls.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "mqtt/mqtt_link.h"
#include "platform/platform_registry.h"
#include "platform/preferences.h"
#include "platform/sound_player.h"
#include "remote/remote_control_service.h"
#include "server/network_interface_service.h"
#include "server/server_provider.h"
#include "show/display/show_display.h"
#include "show/rules/quit_question.h"
#include "show/rules/rundown_history.h"
#include "show/rules/show_moves.h"
#include "show/rules/show_shortcuts.h"
#include "show/rules/sound_alerts.h"
#include "show/state/app_settings_provider.h"
#include "show/state/provider_container.h"
#include "show/state/room_state_provider.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Makes a label whose font is scaled from the one it inherits: 10 points at a scale of 1.5 becomes
// 15. Plain text format shows any markup in the text literally instead of rendering it.
QLabel* styled(const QString& text, qreal scale, bool bold, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

}  // namespace

ControllerPage::ControllerPage(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), room_(container.read(roomStateProvider)) {
    setObjectName(QStringLiteral("controllerPage"));
    AppServices& services = container.read(appServicesProvider);
    // These pointers are borrowed from the services and must be set before the widgets are built:
    // PageKeyboard takes *shortcuts_, and buildRightColumn() hands *moves_ to the transport.
    moves_ = &services.moves();
    shortcuts_ = &services.shortcuts();
    history_ = &services.history();
    // Ctrl+Z puts the rundown back as it was before the last edit (a text field that has the keyboard keeps
    // its own undo).
    auto* undo = new QShortcut(QKeySequence::Undo, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // undo() returns a description of the edit it took back. An empty one means there was nothing
    // to undo, and the notice becomes a warning instead of a success.
    connect(undo, &QShortcut::activated, this, [this] {
        const QString what = history_->undo();
        showNotice(this, what.isEmpty() ? QStringLiteral("Rien à annuler dans le rundown") : "↶ Annulé : " + what,
                   what.isEmpty() ? NoticeKind::warning : NoticeKind::success);
    });
    keyboard_ = new PageKeyboard(*this, *shortcuts_);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    titleBar_ = new ControllerTitleBar(container, this);
    connect(titleBar_, &ControllerTitleBar::shareRequested, this, &ControllerPage::_showShareDialog);
    connect(titleBar_, &ControllerTitleBar::configurationRequested, this, &ControllerPage::configurationRequested);
    page->addWidget(titleBar_);
    page->addWidget(new StandbyBanner(services.mqtt(), this));
    // The rundown and the timer's panel share the width two to three; the operator moves the line between
    // them (a long rundown, or a small screen where the panel needs more).
    auto* body = new LineSplitter(Qt::Horizontal, this);
    body->setObjectName(QStringLiteral("rundownSplitter"));
    body->addWidget(buildLeftColumn());
    QWidget* right = buildRightColumn();
    body->addWidget(right);
    // The stretch factors share out later changes of width, while setSizes gives the starting
    // split. The splitter scales those sizes down to the real width: 1000 pixels give about 400
    // and 600.
    body->setStretchFactor(0, 2);
    body->setStretchFactor(1, 3);
    body->setSizes({200000, 300000});  // two to three of whatever width the window has
    // The splitter's handles are asked to repaint when the theme changes, so that the dividing
    // line takes the new colours.
    followTheme(body, [body] {
        for (int i = 0; i < body->count(); ++i) body->handle(i)->update();
    });
    page->addWidget(body, 1);
    // A standby shows the followed show: nothing here may act on it (the server's panel stays).
    showControls_ = {right, listStack_, clearButton_, addButton_};
    // Disabling a widget disables its children too, so these entries cover the whole right panel
    // and both screens of the list stack. The server panel sits next to the stack in the left
    // column and is not reached. Both columns must be built before this runs.
    auto lockShow = [this](bool following) {
        for (QWidget* w : std::as_const(showControls_))
            if (w) w->setEnabled(!following);
        // The show's keys go back to the page (once the question that led here has closed).
        QTimer::singleShot(0, this, [this] { takeKeyboard(); });
    };
    connect(&room_, &RoomStateNotifier::followingChanged, this, lockShow);
    // The page may be created while the room is already following, which the signal would not
    // report; this call applies the present value.
    lockShow(room_.following());

    connect(&room_, &RoomStateNotifier::changed, this, &ControllerPage::onStateChanged);
    // The screens' address changed behind the operator's back: said where it cannot be missed.
    connect(&container.read(serverProvider), &ServerNotifier::addressChanged, this, [this](int from, int to) {
        // The first arg() fills both places marked %1 and the second fills %2: with 8080 and 8081,
        // the text names 8080 twice and 8081 once. The notice stays for 20000 ms, long enough to
        // read the instruction.
        showNotice(this,
                   QStringLiteral("⚠ Le port %1 est pris par un autre programme : le serveur est sur le port %2, et les "
                                  "écrans ouverts sur le port %1 ne voient plus le show. Rouvrez-les depuis « Partager le "
                                  "viewer » (nouveau QR code).")
                       .arg(from)
                       .arg(to),
                   NoticeKind::error, 20000);
    });
    connect(&room_, &RoomStateNotifier::saveFailed, this,
            [this](const QString& message) { showNotice(this, "❌ " + message, NoticeKind::error); });
    keyboard_->keepOffControls();
    // Tab can still reach the list, but a click on a row does not move the focus there, so the
    // page's keys keep working after a click.
    list_->setFocusPolicy(Qt::TabFocus);
    connect(keyboard_, &PageKeyboard::activeChanged, this, &ControllerPage::refreshShortcutHint);
    // The hint is refreshed for both a new and an emptied confirmation text. The notice is raised
    // for a non-empty one and is given the confirmation window as its duration.
    connect(moves_, &ShowMoves::confirmationChanged, this, [this](const QString& text) {
        refreshShortcutHint();
        // Said where the eyes are too: a row's ▶ is far from the line under the countdown.
        if (!text.isEmpty()) showNotice(this, text, NoticeKind::warning, int(ShowMoves::kConfirmWindowMs));
    });
    followTheme(this, [this] { refreshShortcutHint(); });
    // The changed signal has not fired yet, so the widgets are filled by hand here. These calls
    // use list_, countLabel_ and currentCard_, which the two build methods create.
    rebuildList();
    refreshHeader();
    refreshCurrentCard();
}

ControllerPage::~ControllerPage() = default;

// Besides returning the column, this sets countLabel_, clearButton_, addButton_, listStack_ and
// list_. The constructor reads them right afterwards, so it has to run before showControls_ is
// filled.
QWidget* ControllerPage::buildLeftColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    countLabel_ = styled(QString(), 1.5, true, column);
    countLabel_->setObjectName(QStringLiteral("timerCount"));
    header->addWidget(countLabel_);
    header->addStretch();
    clearButton_ = filledButton(QStringLiteral("Vider la liste"), MaterialIcon::clearAll, Fill::danger, column, "clearAllButton");
    connect(clearButton_, &QPushButton::clicked, this, &ControllerPage::_clearAllTimers);
    addButton_ = filledButton(QStringLiteral("Nouveau timer"), MaterialIcon::add, Fill::primary, column, "newTimerButton");
    connect(addButton_, &QPushButton::clicked, this, &ControllerPage::_addTimer);
    header->addWidget(clearButton_);
    header->addWidget(addButton_);
    layout->addLayout(header);

    listStack_ = new QStackedWidget(column);
    auto* empty = new QWidget(listStack_);
    empty->setObjectName(QStringLiteral("emptyRundown"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    auto* emptyIcon = new QLabel(empty);
    followPixmap(
        emptyIcon, MaterialIcon::timerOff, [](const ThemeColors& c) { return c.mutedText; }, 64);
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(QStringLiteral("Aucun timer"), empty);
    QFont f = emptyText->font();
    f.setPointSize(18);
    emptyText->setFont(f);
    emptyText->setAlignment(Qt::AlignCenter);
    followTextColor(emptyText, [](const ThemeColors& c) { return c.mutedText; });
    auto* create = filledButton(QStringLiteral("Créer un timer"), MaterialIcon::add, Fill::primary, empty, "createTimerButton");
    connect(create, &QPushButton::clicked, this, &ControllerPage::_addTimer);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addWidget(create, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    list_ = new RundownList(listStack_);
    // A drag changes the room, not the list directly; the new order comes back to the model
    // through onStateChanged().
    connect(list_, &RundownList::moveRequested, this, [this](int from, int to) { room_.reorderTimers(from, to); });
    // The click carries the timer's id, and its row is looked up now because rows can move or
    // disappear; a timer no longer in the list is ignored. The timer is held as a local value, so
    // the edit and delete paths do not depend on the model staying unchanged. The last branch
    // deletes for whatever is neither launch nor edit, so a new button needs its own branch before
    // it.
    connect(list_, &RundownList::buttonClicked, this, [this](const QString& id, TimerListItem::Button which) {
        const int row = list_->rundownModel()->rowOf(id);
        if (row < 0) return;
        const Cuevane timer = list_->rundownModel()->timerAt(row);
        if (which == TimerListItem::launch) launch(id);
        else if (which == TimerListItem::edit) _editTimer(timer);
        else _deleteTimer(timer);
    });
    // The order of these two calls fixes the indexes rebuildList() relies on: 0 for the empty
    // screen, 1 for the list.
    listStack_->addWidget(empty);
    listStack_->addWidget(list_);
    layout->addWidget(listStack_, 2);

    auto* serverScroll = new QScrollArea(column);
    serverScroll->setObjectName(QStringLiteral("serverArea"));
    serverScroll->setWidgetResizable(true);
    serverScroll->setFrameShape(QFrame::NoFrame);
    serverScroll->setFocusPolicy(Qt::NoFocus);
    serverScroll->setWidget(new ServerControls(container_, serverScroll));
    // With stretch 1 against the list's 2, the server area gets about a third of the shared
    // height: of 900 pixels, roughly 300, and it scrolls when its content needs more.
    layout->addWidget(serverScroll, 1);
    return column;
}

// Needs moves_ to be set already, and sets transport_ and the current timer's widgets, which the
// refresh methods use later.
QWidget* ControllerPage::buildRightColumn() {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    const Clock& clock = container_.platform().clock();
    // What the operator watches, in one card: the current timer's title and speaker over the countdown and
    // the transport. Below it, side by side, the message and the show's switches (blackout first), then the
    // show's progress: at 1366 × 768 the countdown, the transport, the message and the blackout are all in
    // view without scrolling.
    auto* transportCard = new Card(content);
    auto* transportLayout = new QVBoxLayout(transportCard);
    transportLayout->setSpacing(4);
    currentCard_ = new QWidget(transportCard);
    currentCard_->setObjectName(QStringLiteral("currentTimerCard"));
    auto* cardLayout = new QVBoxLayout(currentCard_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    // One line each, of fixed height, and the block keeps its room when no timer is current: the transport
    // buttons below never move under the operator's pointer, whatever the title's length.
    currentTitle_ = new ElidedLabel(currentCard_);
    currentTitle_->setObjectName(QStringLiteral("currentTimerTitle"));
    currentSpeaker_ = new ElidedLabel(currentCard_);
    currentSpeaker_->setObjectName(QStringLiteral("currentTimerSpeaker"));
    // The height is measured after setFont, since fontMetrics() answers for the label's present
    // font; measured earlier, it would clip the enlarged text. From a 10-point base the title gets
    // 16 points and the speaker 11.5.
    for (auto [label, scale] : {std::pair{currentTitle_, 1.6}, std::pair{currentSpeaker_, 1.15}}) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * scale);
        label->setFont(f);
        label->setFixedHeight(label->fontMetrics().height() + 2);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    // refreshCurrentCard() hides this card when no timer is current. By default a layout takes
    // back the space of a hidden widget, which would pull the transport up.
    QSizePolicy keep = currentCard_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    currentCard_->setSizePolicy(keep);
    cardLayout->addWidget(currentTitle_);
    cardLayout->addWidget(currentSpeaker_);
    transportLayout->addWidget(currentCard_);
    transport_ = new TransportControls(room_, clock, *moves_, transportCard);
    // The timecode chase (off unless the operator turned it on) says under the countdown that it drives it.
    TimecodeChase& chase = container_.read(appServicesProvider).chase();
    // The status text and the signal-lost flag are read together from the chase on each change,
    // and once below for the state it is already in.
    auto showChase = [this, &chase] { transport_->setChaseStatus(chase.statusText(), chase.signalLost()); };
    connect(&chase, &TimecodeChase::statusChanged, transport_, showChase);
    showChase();
    // A button that holds the focus would take Space as its own click. Giving the focus back to
    // the page after each operation sends the next key to keyPressEvent().
    connect(transport_, &TransportControls::operated, this, [this] { setFocus(Qt::OtherFocusReason); });
    transportLayout->addWidget(transport_);
    layout->addWidget(transportCard);
    auto* sideBySide = new QHBoxLayout;
    sideBySide->setSpacing(16);
    sideBySide->addWidget(new MessageControls(room_, content), 1);
    auto* advanced = new AdvancedControls(room_, clock, content);
    advanced->addSoundAlerts(container_.read(appServicesProvider).soundAlerts());
    sideBySide->addWidget(advanced, 1);
    layout->addLayout(sideBySide);
    layout->addWidget(new ShowProgressBarLive(room_, clock, content));
    layout->addStretch();
    scroll->setWidget(content);
    return scroll;
}

// The two states passed in are not used: each refresh reads room_.state() again and works from
// what is current at that moment.
void ControllerPage::onStateChanged(const RoomStatePtr&, const RoomStatePtr&) {
    rebuildList();
    refreshHeader();
    refreshCurrentCard();
}

void ControllerPage::rebuildList() {
    // The model tells the view only what changed: nothing at all for most commits.
    const RoomState& s = room_.state();
    list_->rundownModel()->setState(s);
    // Adding the first timer brings up the list, and removing the last one brings back the empty
    // screen.
    listStack_->setCurrentIndex(s.timers().isEmpty() ? 0 : 1);
}

void ControllerPage::refreshHeader() {
    const int count = static_cast<int>(room_.state().timers().size());
    const QString text = QStringLiteral("Timers (%1)").arg(count);
    // Many commits leave the count as it was, so the label is touched only when its text differs.
    if (countLabel_->text() != text) countLabel_->setText(text);
    clearButton_->setVisible(count > 0);
}

void ControllerPage::refreshCurrentCard() {
    const Cuevane* current = room_.state().currentTimer();
    // With no current timer the labels keep their last texts, unseen behind the hidden card; both
    // are set again as soon as a timer is current.
    currentCard_->setVisible(current != nullptr);
    if (!current) return;
    currentTitle_->setFullText(current->title());
    currentSpeaker_->setFullText(current->speaker());
}

void ControllerPage::_showShareDialog() {
    // The panel's rule: the chosen interface, so that a VPN's or a container's address listed first never
    // reaches the phones.
    const QString address =
        NetworkInterfaceService::shareAddress(container_.read(appSettingsProvider).state().selectedNetworkInterface());
    // The port is read when the dialog is asked for, so the link follows a server that has moved
    // to another port since the page was built.
    const int port = container_.read(serverProvider).state().port();
    ShareDialog::open(this, QStringLiteral("http://%1:%2/viewer").arg(address).arg(port),
                      container_.read(appServicesProvider).mqtt().standbyAddress());
}

void ControllerPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page can be shown again, for instance after the configuration page closes. The flag is
    // set before the start-up is queued, so a second show event cannot queue it twice.
    if (autoStartDone_) return;
    autoStartDone_ = true;
    setFocus(Qt::OtherFocusReason);  // the show's keys work from the start
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [this] { AutoStartService::initialize(container_, this); });
}

bool ControllerPage::shortcutsActive() const { return keyboard_->active(); }

void ControllerPage::takeKeyboard() { keyboard_->take(); }

// Runs when the keyboard's active state, the confirmation text or the theme changes. The state is
// read once, so that the transport and the title bar show the same answer; the pending
// confirmation goes to the transport alone.
void ControllerPage::refreshShortcutHint() {
    const bool active = shortcutsActive();
    if (transport_) transport_->setShortcutsActive(active, moves_->confirmation());
    titleBar_->setShortcutsActive(active);
}

void ControllerPage::keyPressEvent(QKeyEvent* key) {
    // A key the keyboard helper takes stops here; the others go on to QWidget and may reach the
    // parent.
    if (!keyboard_->keyPressed(key)) QWidget::keyPressEvent(key);
}

void ControllerPage::keyReleaseEvent(QKeyEvent* key) {
    // Unlike a press, a release goes to both the helper and QWidget, so the helper learns of it
    // whatever became of the press.
    keyboard_->keyReleased(key);
    QWidget::keyReleaseEvent(key);
}

}  // namespace cuevane
