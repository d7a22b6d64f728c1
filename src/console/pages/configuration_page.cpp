#include "console/pages/configuration_page.h"

#include "console/configuration/automation_controls.h"
#include "console/configuration/export_import_controls.h"
#include "console/configuration/mqtt_controls.h"
#include "console/configuration/remote_control_controls.h"
#include "console/configuration/standby_controls.h"
#include "console/configuration/timecode_controls.h"
#include "console/configuration/viewer_customization_controls.h"
#include "console/pages/title_bar.h"
#include "console/theme/icons.h"
#include "console/theme/text_styles.h"
#include "console/theme/themed.h"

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
    QHBoxLayout* row = nullptr;
    QFrame* bar = makeTitleBar(this, row);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAccessibleName(QStringLiteral("Retour"));
    followIcon(
        back, MaterialIcon::arrowBack, [](const ThemeColors& c) { return c.onPrimaryContainer; }, 24);
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(back, &QToolButton::clicked, this, &ConfigurationPage::backRequested);
    auto* title = headingLabel(QStringLiteral("Configuration"), 1.4, bar);
    row->addWidget(back);
    row->addWidget(title);
    row->addStretch();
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
    column->addStretch();
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
}

}  // namespace cuevane
