#include "ui/pages/controller_page.h"
#include "services/timecode/timecode_chase.h"

#include "platform/platform_registry.h"
#include "providers/app_settings_provider.h"
#include "providers/provider_container.h"
#include "providers/room_state_provider.h"
#include "providers/server_provider.h"
#include "platform/preferences.h"
#include "platform/sound_player.h"
#include "services/app_services.h"
#include "services/console/quit_question.h"
#include "services/display/show_display.h"
#include "services/console/rundown_history.h"
#include "services/console/show_moves.h"
#include "services/console/show_shortcuts.h"
#include "services/console/sound_alerts.h"
#include "services/network_interface_service.h"
#include "services/remote/remote_control_service.h"
#include "services/mqtt/mqtt_link.h"
#include "ui/theme/icons.h"
#include "ui/theme/themed.h"
#include "ui/widgets/rundown_model.h"
#include "ui/widgets/advanced_controls.h"
#include "ui/widgets/auto_start_service.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/message_controls.h"
#include "ui/widgets/rundown_list.h"
#include "ui/widgets/server_controls.h"
#include "ui/widgets/share_dialog.h"
#include "ui/widgets/show_progress_bar_live.h"
#include "ui/widgets/standby_banner.h"
#include "ui/widgets/timer_editor_dialog.h"
#include "ui/widgets/timer_list_item.h"
#include "ui/widgets/title_bar.h"
#include "ui/widgets/transient_notice.h"
#include "ui/widgets/transport_controls.h"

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
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QScrollBar>
#include <QVBoxLayout>

static void initAssetResources() { Q_INIT_RESOURCE(assets); }

namespace cuevane {

namespace {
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
    : QWidget(parent),
      container_(container),
      room_(container.read(roomStateProvider)),
      serverStatus_(container.read(serverStatusProvider)) {
    setObjectName(QStringLiteral("controllerPage"));
    AppServices& services = container.read(appServicesProvider);
    moves_ = &services.moves();
    shortcuts_ = &services.shortcuts();
    history_ = &services.history();
    // Ctrl+Z puts the rundown back as it was before the last edit (a text field that has the keyboard keeps
    // its own undo).
    auto* undo = new QShortcut(QKeySequence::Undo, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, this, [this] {
        const QString what = history_->undo();
        showNotice(this, what.isEmpty() ? QStringLiteral("Rien à annuler dans le rundown") : "↶ Annulé : " + what,
                   what.isEmpty() ? NoticeKind::warning : NoticeKind::success);
    });
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(buildTitleBar());
    page->addWidget(new StandbyBanner(services.mqtt(), this));
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildLeftColumn(), 2);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    followTheme(line, [line] { line->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::current().outline.name())); });
    body->addWidget(line);
    QWidget* right = buildRightColumn();
    body->addWidget(right, 3);
    page->addLayout(body, 1);
    // A standby shows the followed show: nothing here may act on it (the server's panel stays).
    showControls_ = {right, listStack_, clearButton_, addButton_};
    auto lockShow = [this](bool following) {
        for (QWidget* w : std::as_const(showControls_))
            if (w) w->setEnabled(!following);
        // The show's keys go back to the page (once the question that led here has closed).
        QTimer::singleShot(0, this, [this] { takeKeyboard(); });
    };
    connect(&room_, &RoomStateNotifier::followingChanged, this, lockShow);
    lockShow(room_.following());

    connect(&room_, &RoomStateNotifier::changed, this, &ControllerPage::onStateChanged);
    connect(&room_, &RoomStateNotifier::saveFailed, this,
            [this](const QString& message) { showNotice(this, "❌ " + message, NoticeKind::error); });
    connect(&serverStatus_, &ServerStatus::changed, this, &ControllerPage::refreshServerStatus);
    followTheme(this, [this] {
        refreshServerStatus();
        refreshShortcutHint();
    });
    // Reached by a click, Escape or a transport button, never by Tab or the arrows that move focus between
    // buttons: a key meant for a control must not land on the show by way of the focus chain.
    setFocusPolicy(Qt::ClickFocus);
    keepKeyboardOffControls();
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &ControllerPage::refreshShortcutHint);
    connect(moves_, &ShowMoves::confirmationChanged, this, [this](const QString& text) {
        refreshShortcutHint();
        // Said where the eyes are too: a row's ▶ is far from the line under the countdown.
        if (!text.isEmpty()) showNotice(this, text, NoticeKind::warning, int(ShowMoves::kConfirmWindowMs));
    });
    // A button that locks itself after a click (Afficher, Flash…) loses the keyboard: Qt would hand it to
    // the next control, a show switch that the next Space would flip. The page takes it instead.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old && now && now != this && !old->isEnabled() && isAncestorOf(old) && isAncestorOf(now)) takeKeyboard();
    });
    rebuildList();
    refreshHeader();
    refreshCurrentCard();
    refreshServerStatus();
}

ControllerPage::~ControllerPage() { qApp->removeEventFilter(this); }

QWidget* ControllerPage::buildTitleBar() {
    QHBoxLayout* row = nullptr;
    QFrame* bar = makeTitleBar(this, row);
    auto* logo = new QLabel(bar);
    logo->setObjectName(QStringLiteral("appLogo"));
    initAssetResources();
    const QPixmap image(QStringLiteral(":/assets/cuevane_logo_variant_2.png"));
    if (image.isNull()) followPixmap(logo, MaterialIcon::timer, [](const ThemeColors& c) { return c.primary; }, 32);
    else logo->setPixmap(image.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(logo);
    row->addSpacing(10);
    row->addWidget(styled(QStringLiteral("Cuevane"), 1.4, true, bar));
    row->addStretch();
    // Whether Space, ← and → act on the show, seen wherever the page is scrolled.
    shortcutIndicator_ = new QLabel(bar);
    shortcutIndicator_->setObjectName(QStringLiteral("shortcutIndicator"));
    shortcutIndicator_->setTextFormat(Qt::PlainText);
    row->addWidget(shortcutIndicator_);
    row->addSpacing(12);
    // A remote action (button panel, OSC) shows here for four seconds, as a filled badge naming the action:
    // the operator must not miss that someone else changed the show.
    remoteIndicator_ = new QLabel(bar);
    remoteIndicator_->setObjectName(QStringLiteral("remoteIndicator"));
    remoteIndicator_->setTextFormat(Qt::PlainText);
    remoteIndicator_->hide();
    followTheme(remoteIndicator_, [label = remoteIndicator_] {
        label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-weight: 700; border-radius: 6px;"
                                            " padding: 4px 10px; }")
                                 .arg(fillColor(Fill::warning).name(), onFillColor(Fill::warning).name()));
    });
    auto* indicatorTimer = new QTimer(remoteIndicator_);
    indicatorTimer->setSingleShot(true);
    indicatorTimer->setInterval(4000);
    connect(indicatorTimer, &QTimer::timeout, remoteIndicator_, &QWidget::hide);
    connect(&container_.read(appServicesProvider).remoteControl(), &RemoteControlService::remoteActionReceived, remoteIndicator_,
            [this, indicatorTimer](const QString& source, const QString& action) {
                remoteIndicator_->setText(QStringLiteral("Contrôle à distance : ") + action);
                remoteIndicator_->setToolTip(source + " : " + action);
                remoteIndicator_->show();
                indicatorTimer->start();
            });
    row->addWidget(remoteIndicator_);
    row->addSpacing(12);
    statusDot_ = new QLabel(bar);
    statusDot_->setObjectName(QStringLiteral("serverStatusDot"));
    statusDot_->setFixedSize(12, 12);
    statusText_ = new QLabel(bar);
    statusText_->setObjectName(QStringLiteral("serverStatusText"));
    row->addWidget(statusDot_);
    row->addWidget(statusText_);
    row->addSpacing(12);
    shareButton_ = new QToolButton(bar);
    shareButton_->setObjectName(QStringLiteral("titleShareButton"));
    followIcon(shareButton_, MaterialIcon::share, [](const ThemeColors& c) { return c.onPrimaryContainer; }, 24);
    shareButton_->setIconSize(QSize(24, 24));
    shareButton_->setAutoRaise(true);
    shareButton_->setToolTip(QStringLiteral("Partager le viewer"));
    shareButton_->setAccessibleName(QStringLiteral("Partager le viewer"));
    connect(shareButton_, &QToolButton::clicked, this, &ControllerPage::_showShareDialog);
    row->addWidget(shareButton_);
    auto* settings = new QToolButton(bar);
    settings->setObjectName(QStringLiteral("configurationButton"));
    followIcon(settings, MaterialIcon::settings, [](const ThemeColors& c) { return c.onPrimaryContainer; }, 24);
    settings->setIconSize(QSize(24, 24));
    settings->setAutoRaise(true);
    settings->setToolTip(QStringLiteral("Configuration"));
    settings->setAccessibleName(QStringLiteral("Configuration"));
    connect(settings, &QToolButton::clicked, this, &ControllerPage::configurationRequested);
    row->addWidget(settings);
    // Reached by Tab only: a ring that shows plainly where Space would go.
    for (QToolButton* b : {shareButton_, settings})
        followTheme(b, [b] {
            b->setStyleSheet(QStringLiteral("QToolButton:focus { border: 3px solid %1; border-radius: 6px; }")
                                 .arg(Theme::current().onPrimaryContainer.name()));
        });
    return bar;
}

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
    clearButton_ = filledButton(QStringLiteral("Vider la liste"), MaterialIcon::clearAll, Fill::danger, column,
                                "clearAllButton");
    connect(clearButton_, &QPushButton::clicked, this, &ControllerPage::_clearAllTimers);
    addButton_ = filledButton(QStringLiteral("Nouveau timer"), MaterialIcon::add, Fill::primary, column,
                              "newTimerButton");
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
    followPixmap(emptyIcon, MaterialIcon::timerOff, [](const ThemeColors& c) { return c.mutedText; }, 64);
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(QStringLiteral("Aucun timer"), empty);
    QFont f = emptyText->font();
    f.setPointSize(18);
    emptyText->setFont(f);
    emptyText->setAlignment(Qt::AlignCenter);
    followTextColor(emptyText, [](const ThemeColors& c) { return c.mutedText; });
    auto* create = filledButton(QStringLiteral("Créer un timer"), MaterialIcon::add, Fill::primary, empty,
                                "createTimerButton");
    connect(create, &QPushButton::clicked, this, &ControllerPage::_addTimer);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addWidget(create, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    list_ = new RundownList(listStack_);
    connect(list_, &RundownList::moveRequested, this, [this](int from, int to) { room_.reorderTimers(from, to); });
    connect(list_, &RundownList::buttonClicked, this, [this](const QString& id, TimerListItem::Button which) {
        const int row = list_->rundownModel()->rowOf(id);
        if (row < 0) return;
        const Cuevane timer = list_->rundownModel()->timerAt(row);
        if (which == TimerListItem::launch) launch(id);
        else if (which == TimerListItem::edit) _editTimer(timer);
        else _deleteTimer(timer);
    });
    listStack_->addWidget(empty);
    listStack_->addWidget(list_);
    layout->addWidget(listStack_, 2);

    auto* serverScroll = new QScrollArea(column);
    serverScroll->setObjectName(QStringLiteral("serverArea"));
    serverScroll->setWidgetResizable(true);
    serverScroll->setFrameShape(QFrame::NoFrame);
    serverScroll->setFocusPolicy(Qt::NoFocus);
    serverScroll->setWidget(new ServerControls(container_, serverScroll));
    layout->addWidget(serverScroll, 1);
    return column;
}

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
    for (auto [label, scale] : {std::pair{currentTitle_, 1.6}, std::pair{currentSpeaker_, 1.15}}) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * scale);
        label->setFont(f);
        label->setFixedHeight(label->fontMetrics().height() + 2);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    QSizePolicy keep = currentCard_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    currentCard_->setSizePolicy(keep);
    cardLayout->addWidget(currentTitle_);
    cardLayout->addWidget(currentSpeaker_);
    transportLayout->addWidget(currentCard_);
    transport_ = new TransportControls(room_, clock, *moves_, transportCard);
    // The timecode chase (off unless the operator turned it on) says under the countdown that it drives it.
    TimecodeChase& chase = container_.read(appServicesProvider).chase();
    auto showChase = [this, &chase] { transport_->setChaseStatus(chase.statusText(), chase.signalLost()); };
    connect(&chase, &TimecodeChase::statusChanged, transport_, showChase);
    showChase();
    connect(transport_, &TransportControls::operated, this, [this] { setFocus(Qt::OtherFocusReason); });
    transportLayout->addWidget(transport_);
    layout->addWidget(transportCard);
    auto* sideBySide = new QHBoxLayout;
    sideBySide->setSpacing(16);
    sideBySide->addWidget(new MessageControls(room_, content), 1);
    auto* advanced = new AdvancedControls(room_, content);
    advanced->addSoundAlerts(container_.read(appServicesProvider).soundAlerts());
    sideBySide->addWidget(advanced, 1);
    layout->addLayout(sideBySide);
    layout->addWidget(new ShowProgressBarLive(room_, clock, content));
    layout->addStretch();
    scroll->setWidget(content);
    return scroll;
}

void ControllerPage::onStateChanged(const RoomStatePtr&, const RoomStatePtr&) {
    rebuildList();
    refreshHeader();
    refreshCurrentCard();
}

void ControllerPage::rebuildList() {
    // The model tells the view only what changed: nothing at all for most commits.
    const RoomState& s = room_.state();
    list_->rundownModel()->setState(s);
    listStack_->setCurrentIndex(s.timers().isEmpty() ? 0 : 1);
}

void ControllerPage::refreshHeader() {
    const int count = static_cast<int>(room_.state().timers().size());
    const QString text = QStringLiteral("Timers (%1)").arg(count);
    if (countLabel_->text() != text) countLabel_->setText(text);
    clearButton_->setVisible(count > 0);
}

void ControllerPage::refreshCurrentCard() {
    const Cuevane* current = room_.state().currentTimer();
    currentCard_->setVisible(current != nullptr);
    if (!current) return;
    currentTitle_->setFullText(current->title());
    currentSpeaker_->setFullText(current->speaker());
}

void ControllerPage::refreshServerStatus() {
    const bool running = serverStatus_.value();
    const ThemeColors& c = Theme::current();
    statusDot_->setStyleSheet(running ? QStringLiteral("background: %1; border-radius: 6px;").arg(c.success.name())
                                      : QStringLiteral("background: transparent; border: 2px solid %1; border-radius: 6px;")
                                            .arg(c.mutedText.name()));
    statusText_->setText(running ? QStringLiteral("Serveur actif") : QStringLiteral("Serveur arrêté"));
    statusDot_->setAccessibleName(running ? QStringLiteral("Serveur actif") : QStringLiteral("Serveur arrêté"));
    shareButton_->setEnabled(running);
}

void ControllerPage::takeKeyboard() {
    if (isVisible() && !QApplication::activeModalWidget()) setFocus(Qt::OtherFocusReason);
}

void ControllerPage::keepKeyboardOffControls() {
    // Buttons, switches and chips: reached by Tab (with a strong ring), never kept by a click, so that the
    // next Space goes to the show and not to the last switch touched. Text fields keep their clicks.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) b->setFocusPolicy(Qt::TabFocus);
    list_->setFocusPolicy(Qt::TabFocus);
    // A drop-down list chosen with the mouse gives the keyboard back too: Space would open it again and the
    // arrows would change the viewers' address.
    for (QComboBox* choice : findChildren<QComboBox*>()) {
        choice->setFocusPolicy(Qt::TabFocus);
        connect(choice, &QComboBox::activated, this, [this] { takeKeyboard(); });
    }
}

void ControllerPage::launch(const QString& id) {
    takeKeyboard();
    moves_->request(ShowMoves::Move::launch, ShowMoves::Source::row, id);
}

void ControllerPage::_addTimer() {
    QPointer<ControllerPage> self(this);
    TimerEditorDialog::open(this, std::nullopt, [self](std::optional<Cuevane> timer) {
        if (!self) return;
        if (timer) self->room_.addTimer(*timer);
        self->takeKeyboard();
    });
}

void ControllerPage::_editTimer(const Cuevane& timer) {
    QPointer<ControllerPage> self(this);
    TimerEditorDialog::open(this, timer, [self, timer](std::optional<Cuevane> edited) {
        if (!self) return;
        if (edited) {
            // The countdown under way keeps its time: said, so that nobody waits for it to change.
            const bool liveAndChanged = self->room_.state().currentId() == edited->id() &&
                                        currentTimerIsLive(self->room_.state()) &&
                                        edited->durationMs() != timer.durationMs();
            if (self->room_.updateTimer(*edited) && liveAndChanged)
                showNotice(self,
                           QStringLiteral("Nouvelle durée de « %1 » : le compte à rebours en cours ne change pas, elle "
                                          "s'applique au prochain départ (↺). Pour ce passage : les boutons ±.")
                               .arg(edited->title()),
                           NoticeKind::warning, 6000);
        }
        self->takeKeyboard();
    });
}

void ControllerPage::_deleteTimer(const Cuevane& timer) {
    QPointer<ControllerPage> self(this);
    const QString id = timer.id();
    ConfirmDialog::ask(this, QStringLiteral("Supprimer le timer"),
                       "Voulez-vous vraiment supprimer \"" + timer.title() + "\" ?", QStringLiteral("Supprimer"),
                       Fill::danger, [self, id](bool yes) {
                           if (!self) return;
                           if (yes && self->room_.deleteTimer(id))
                               showNotice(self, QStringLiteral("Timer supprimé · Ctrl+Z pour l'annuler"), NoticeKind::warning);
                           self->takeKeyboard();
                       });
}

void ControllerPage::_clearAllTimers() {
    const auto count = room_.state().timers().size();
    if (count == 0) return;
    QPointer<ControllerPage> self(this);
    const QString stake = showAtStake(room_.state(), container_.read(serverProvider).state().clientCount());
    ConfirmDialog::ask(this, QStringLiteral("Vider la liste"),
                       QStringLiteral("Êtes-vous sûr de vouloir supprimer tous les %1 timers ?\n\nCette action est "
                                      "irréversible.")
                               .arg(count) +
                           (stake.isEmpty() ? QString() : "\n\n" + stake),
                       QStringLiteral("Supprimer tout"), Fill::danger, [self](bool yes) {
                           if (!self) return;
                           self->takeKeyboard();
                           if (!yes) return;
                           self->room_.clearAllTimers();
                           showNotice(self, QStringLiteral("Tous les timers ont été supprimés"), NoticeKind::success,
                                      2000);
                       });
}

void ControllerPage::_showShareDialog() {
    // The panel's rule: the chosen interface, so that a VPN's or a container's address listed first never
    // reaches the phones.
    const QString address =
        NetworkInterfaceService::shareAddress(container_.read(appSettingsProvider).state().selectedNetworkInterface());
    const int port = container_.read(serverProvider).state().port();
    ShareDialog::open(this, QStringLiteral("http://%1:%2/viewer").arg(address).arg(port),
                      container_.read(appServicesProvider).mqtt().standbyAddress());
}

void ControllerPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (autoStartDone_) return;
    autoStartDone_ = true;
    setFocus(Qt::OtherFocusReason);  // the show's keys work from the start
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [this] { AutoStartService::initialize(container_, this); });
}

bool ControllerPage::shortcutsActive() const { return QApplication::focusWidget() == this; }

void ControllerPage::refreshShortcutHint() {
    const bool active = shortcutsActive();
    if (transport_) transport_->setShortcutsActive(active, moves_->confirmation());
    if (!shortcutIndicator_) return;
    const QString text = active ? QStringLiteral("⌨ Raccourcis actifs") : QStringLiteral("⌨ Raccourcis en pause (Échap)");
    shortcutIndicator_->setText(text);
    shortcutIndicator_->setToolTip(active ? QStringLiteral("Espace : démarrer / pause — ← / → : timer précédent / suivant")
                                          : QStringLiteral("Échap ou un clic dans la page réactive les raccourcis"));
    const ThemeColors& c = Theme::current();
    shortcutIndicator_->setStyleSheet(active ? QStringLiteral("color: %1; font-weight: 600;").arg(c.onPrimaryContainer.name())
                                             : QStringLiteral("color: %1; font-weight: 600; background: %2; border-radius: 4px;"
                                                              " padding: 2px 6px;")
                                                   .arg(onFillColor(Fill::warning).name(), fillColor(Fill::warning).name()));
}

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

// Space starts or pauses, Left and Right step through the rundown: only when the page itself has the
// keyboard, never for a key that a focused control handed on. One press, one action.
void ControllerPage::keyPressEvent(QKeyEvent* key) {
    const auto which = showKey(key);
    if (!which || !shortcutsActive() || QApplication::activeModalWidget()) {
        QWidget::keyPressEvent(key);
        return;
    }
    key->accept();
    shortcuts_->press(*which, key->isAutoRepeat());
}

void ControllerPage::keyReleaseEvent(QKeyEvent* key) {
    // Only the page's own keys: a release that a focused control passed on was never a show key's.
    if (const auto which = showKey(key); which && shortcutsActive()) shortcuts_->release(*which, key->isAutoRepeat());
    QWidget::keyReleaseEvent(key);
}

// Escape in any control of the page, or a click where no control takes the keyboard (a card, a label, the
// margins), gives the keyboard back to the page.
bool ControllerPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* clicked = qobject_cast<QWidget*>(watched);
        if (!clicked || (clicked != this && !isAncestorOf(clicked))) return false;
        for (QWidget* w = clicked; w && w != this; w = w->parentWidget())
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) return false;
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        return false;
    }
    if (event->type() != QEvent::KeyPress || !isVisible()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys never move the keyboard from one control to the next: a switch must not become the
    // target of the next Space by way of an arrow. (Text fields and the list keep theirs.)
    const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up ||
                       key->key() == Qt::Key_Down;
    if (arrow && qobject_cast<QAbstractButton*>(watched) && isAncestorOf(static_cast<QWidget*>(watched))) return true;
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || QApplication::activeModalWidget())
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == this || !isAncestorOf(focus) || watched != focus) return false;
    setFocus(Qt::ShortcutFocusReason);
    return true;
}

}  // namespace cuevane
