/*
 * Builds a page with a title bar over a scrolling column of set-up panels. The panels and the bar
 * work on the shared container, so the page itself holds no settings; its one field is the
 * keyboard helper. The title label and the countdown follow the room state, while a click on the
 * back button goes out as backRequested and leaves the closing to the receiver. Key events pass
 * through the keyboard helper first, and the page asks for the keyboard after each show event.
 */
#include "console/pages/configuration_page.h"

#include "console/app_services.h"
#include "console/common/elided_label.h"
#include "console/configuration/automation_controls.h"
#include "console/configuration/export_import_controls.h"
#include "console/configuration/mqtt_controls.h"
#include "console/configuration/remote_control_controls.h"
#include "console/configuration/standby_controls.h"
#include "console/configuration/timecode_controls.h"
#include "console/configuration/viewer_customization_controls.h"
#include "console/pages/page_keyboard.h"
#include "console/pages/title_bar.h"
#include "console/show/live_timer_display.h"
#include "console/theme/icons.h"
#include "console/theme/text_styles.h"
#include "console/theme/themed.h"
#include "platform/platform_registry.h"
#include "show/state/provider_container.h"
#include "show/state/room_state_provider.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cuevane {

ConfigurationPage::ConfigurationPage(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("configurationPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    QHBoxLayout* row = nullptr;
    // makeTitleBar fills row through the reference, so it has to run before the first
    // row->addWidget; until then row is null.
    QFrame* bar = makeTitleBar(this, row);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAccessibleName(QStringLiteral("Retour"));
    followIcon(
        back, MaterialIcon::arrowBack, [](const ThemeColors& c) { return c.onPrimaryContainer; }, 24);
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    // Escape activates the button, so the key and the mouse leave by the same clicked signal.
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(back, &QToolButton::clicked, this, &ConfigurationPage::backRequested);
    auto* title = headingLabel(QStringLiteral("Configuration"), 1.4, bar);
    row->addWidget(back);
    row->addWidget(title);
    row->addStretch();
    // The show, still in reach while the operator sets things up.
    RoomStateNotifier& room = container.read(roomStateProvider);
    auto* current = new ElidedLabel(bar);
    current->setObjectName(QStringLiteral("configurationCurrentTitle"));
    current->setMinimumWidth(160);
    current->setMaximumWidth(320);
    // currentTimer() is null when no timer is selected, and the fallback text takes its place. The
    // comparison spares the label an update when a room change leaves the title as it was.
    auto showTitle = [current, &room] {
        const Cuevane* t = room.state().currentTimer();
        const QString text = t ? t->title() : QStringLiteral("Aucun timer sélectionné");
        if (current->fullText() != text) current->setFullText(text);
    };
    // The label is the connection's context object: when it is destroyed the connection goes too,
    // and the captured pointer is not used afterwards.
    connect(&room, &RoomStateNotifier::changed, current, showTitle);
    // The signal reports later changes, so the label needs this first call to have a text at once.
    showTitle();
    auto* countdown = new LiveTimerDisplay(room, container.platform().clock(), bar);
    countdown->setObjectName(QStringLiteral("configurationCountdown"));
    QFont big = countdown->font();
    big.setPixelSize(28);
    countdown->setFont(big);
    // Room is kept for a sign and five digits, measured in the 28-pixel font, plus 8 pixels.
    // Passing from "9:59" to "10:00" therefore does not push the title beside it.
    countdown->setMinimumWidth(QFontMetrics(big).horizontalAdvance(QStringLiteral("+000:00")) + 8);
    countdown->colourByStyleSheet();
    row->addWidget(current);
    row->addSpacing(12);
    row->addWidget(countdown);
    page->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new TimeCodeControls(container, content));
    column->addWidget(new ViewerCustomizationControls(container, content));
    column->addWidget(new ExportImportControls(container, content));
    column->addWidget(new RemoteControlControls(container, content));
    column->addWidget(new MqttControls(container, content));
    column->addWidget(new StandbyControls(container, content));
    column->addWidget(new AutomationControls(container, content));
    // The stretch takes the spare height, keeping the panels at the top when the window is taller
    // than the column.
    column->addStretch();
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
    // The key handlers and takeKeyboard() use keyboard_ without a null check, so it must be set
    // before the constructor ends.
    keyboard_ = new PageKeyboard(*this, container.read(appServicesProvider).shortcuts());
    keyboard_->keepOffControls();
}

void ConfigurationPage::takeKeyboard() { keyboard_->take(); }

void ConfigurationPage::keyPressEvent(QKeyEvent* key) {
    // A key the helper does not take goes to QWidget, which leaves it ignored so that it can reach
    // the parent.
    if (!keyboard_->keyPressed(key)) QWidget::keyPressEvent(key);
}

void ConfigurationPage::keyReleaseEvent(QKeyEvent* key) {
    keyboard_->keyReleased(key);
    QWidget::keyReleaseEvent(key);
}

void ConfigurationPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The zero timer waits until the show event has been handled before taking the keyboard. With
    // this as context, nothing runs if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { takeKeyboard(); });
}

}  // namespace cuevane
