/*
 * Builds the configuration page: a title bar with a back button, above a scrolling column of
 * settings sections. Each section receives the shared provider container and handles its own
 * settings, so the page keeps no state of its own. Leaving is only announced through
 * backRequested, and whoever owns the page decides what to show next.
 */
#include "ui/pages/configuration_page.h"

#include "ui/theme/icons.h"
#include "ui/theme/text_styles.h"
#include "ui/theme/themed.h"
#include "ui/widgets/automation_controls.h"
#include "ui/widgets/export_import_controls.h"
#include "ui/widgets/mqtt_controls.h"
#include "ui/widgets/standby_controls.h"
#include "ui/widgets/remote_control_controls.h"
#include "ui/widgets/timecode_controls.h"
#include "ui/widgets/viewer_customization_controls.h"
#include "ui/widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace cuevane {

ConfigurationPage::ConfigurationPage(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("configurationPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // makeTitleBar sets this pointer to the bar's layout, so it can be used only after that call.
    QHBoxLayout* row = nullptr;
    QFrame* bar = makeTitleBar(this, row);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    // The button shows only an icon, so this name is what a screen reader announces.
    back->setAccessibleName(QStringLiteral("Retour"));
    followIcon(back, MaterialIcon::arrowBack, [](const ThemeColors& c) { return c.onPrimaryContainer; }, 24);
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    // Escape goes through the same clicked signal as the mouse, so both ways out end in
    // backRequested.
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(back, &QToolButton::clicked, this, &ConfigurationPage::backRequested);
    auto* title = headingLabel(QStringLiteral("Configuration"), 1.4, bar);
    row->addWidget(back);
    row->addWidget(title);
    row->addStretch();
    page->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the viewport; without this it would keep its own size hint.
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
    // Takes up the spare height, so the sections stay packed at the top in a tall window.
    column->addStretch();
    // The scroll area takes ownership of the content here, once its layout is in place.
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
}

}  // namespace cuevane
