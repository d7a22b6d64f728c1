/*
 * Fills the band at the top of the controller page and keeps its indicators up to date. The
 * constructor lays the widgets out from left to right, then ties them to their sources: the server
 * status and the broker link each call a refresh method, a remote action raises a badge that a
 * timer hides, and the owner reports the state of the keys through setShortcutsActive. The two
 * buttons only emit signals, so opening the dialogs is left to whoever listens. Colours are
 * written into style sheets as fixed values, so a theme switch runs the same refresh methods
 * again.
 */
#include "console/pages/controller_title_bar.h"

#include "console/app_services.h"
#include "console/pages/title_bar.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "mqtt/mqtt_link.h"
#include "remote/remote_control_service.h"
#include "server/server_provider.h"
#include "show/state/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

// Stays outside the namespace: Q_INIT_RESOURCE declares the resource's init function where it is
// used, and inside cuevane that name would not match the global one at link time.
static void initAssetResources() { Q_INIT_RESOURCE(assets); }

namespace cuevane {

// The server status and the broker link are kept as references into the container's objects, so
// those must outlive this bar.
ControllerTitleBar::ControllerTitleBar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), serverStatus_(container.read(serverStatusProvider)), mqtt_(container.read(appServicesProvider).mqtt()) {
    // Set by makeTitleBar through its reference parameter; everything below is added to this
    // layout, in the order seen on screen.
    QHBoxLayout* row = nullptr;
    QFrame* bar = makeTitleBar(this, row);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(bar);
    auto* logo = new QLabel(bar);
    logo->setObjectName(QStringLiteral("appLogo"));
    // Must come before the pixmap is read: resources linked from a static library are not found
    // until they are registered.
    initAssetResources();
    const QPixmap image(QStringLiteral(":/assets/cuevane_logo_variant_2.png"));
    // Without the image, a themed timer icon stands in for the logo. Otherwise the picture is
    // fitted inside 36 x 36 with its proportions kept: one of 72 x 36 becomes 36 x 18.
    if (image.isNull())
        followPixmap(
            logo, MaterialIcon::timer, [](const ThemeColors& c) { return c.primary; }, 32);
    else logo->setPixmap(image.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(logo);
    row->addSpacing(10);
    auto* name = new QLabel(QStringLiteral("Cuevane"), bar);
    name->setTextFormat(Qt::PlainText);
    QFont f = name->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    name->setFont(f);
    row->addWidget(name);
    // Takes up the free width, so that the indicators and buttons added after it sit at the right
    // edge.
    row->addStretch();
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
    // The label is the connection's context and the timer's parent, so the connection ends with
    // the label and the lambda never meets a deleted timer.
    connect(&container.read(appServicesProvider).remoteControl(), &RemoteControlService::remoteActionReceived, remoteIndicator_,
            [this, indicatorTimer](const QString& source, const QString& action) {
                remoteIndicator_->setText(QStringLiteral("Contrôle à distance : ") + action);
                remoteIndicator_->setToolTip(source + " : " + action);
                remoteIndicator_->show();
                // Starting a timer that is running restarts it: an action at 0 s and another at 3
                // s keep the badge up until 7 s, with the later action's text.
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
    // The broker, only while the show goes through one: the operator learns it is lost here, wherever the
    // configuration panel is.
    brokerDot_ = new QLabel(bar);
    brokerDot_->setObjectName(QStringLiteral("brokerStatusDot"));
    brokerDot_->setFixedSize(12, 12);
    brokerText_ = new QLabel(bar);
    brokerText_->setObjectName(QStringLiteral("brokerStatusText"));
    brokerText_->setTextFormat(Qt::PlainText);
    row->addWidget(brokerDot_);
    row->addWidget(brokerText_);
    row->addSpacing(12);
    connect(&mqtt_, &MqttLink::statusChanged, this, &ControllerTitleBar::refreshBrokerStatus);
    shareButton_ = new QToolButton(bar);
    shareButton_->setObjectName(QStringLiteral("titleShareButton"));
    followIcon(
        shareButton_, MaterialIcon::share, [](const ThemeColors& c) { return c.onPrimaryContainer; }, 24);
    shareButton_->setIconSize(QSize(24, 24));
    shareButton_->setAutoRaise(true);
    shareButton_->setToolTip(QStringLiteral("Partager le viewer"));
    shareButton_->setAccessibleName(QStringLiteral("Partager le viewer"));
    // The click is passed on as the bar's own signal.
    connect(shareButton_, &QToolButton::clicked, this, &ControllerTitleBar::shareRequested);
    row->addWidget(shareButton_);
    auto* settings = new QToolButton(bar);
    settings->setObjectName(QStringLiteral("configurationButton"));
    followIcon(
        settings, MaterialIcon::settings, [](const ThemeColors& c) { return c.onPrimaryContainer; }, 24);
    settings->setIconSize(QSize(24, 24));
    settings->setAutoRaise(true);
    settings->setToolTip(QStringLiteral("Configuration"));
    settings->setAccessibleName(QStringLiteral("Configuration"));
    connect(settings, &QToolButton::clicked, this, &ControllerTitleBar::configurationRequested);
    row->addWidget(settings);
    // Reached by Tab only: a ring that shows plainly where Space would go.
    for (QToolButton* b : {shareButton_, settings})
        followTheme(b, [b] {
            b->setStyleSheet(QStringLiteral("QToolButton:focus { border: 3px solid %1; border-radius: 6px; }")
                                 .arg(Theme::current().onPrimaryContainer.name()));
        });
    connect(&serverStatus_, &ServerStatus::changed, this, &ControllerTitleBar::refreshServerStatus);
    // Connected after all the labels and the share button exist, because the three methods use
    // those pointers without a null test.
    followTheme(this, [this] {
        refreshServerStatus();
        refreshBrokerStatus();
        // Passes the stored value back in: the state stays the same and only the colours are
        // written again.
        setShortcutsActive(shortcutsActive_);
    });
    // The changed signal tells of later changes only, so the present state is shown here.
    refreshServerStatus();
}

// The dot is 12 px wide with a 6 px radius, hence a circle: filled when the server runs, a bare
// ring when it is stopped, so the state does not rest on colour alone. The share button follows
// the same value and cannot be clicked while the server is stopped.
void ControllerTitleBar::refreshServerStatus() {
    const bool running = serverStatus_.value();
    const ThemeColors& c = Theme::current();
    statusDot_->setStyleSheet(
        running ? QStringLiteral("background: %1; border-radius: 6px;").arg(c.success.name())
                : QStringLiteral("background: transparent; border: 2px solid %1; border-radius: 6px;").arg(c.mutedText.name()));
    statusText_->setText(running ? QStringLiteral("Serveur actif") : QStringLiteral("Serveur arrêté"));
    statusDot_->setAccessibleName(running ? QStringLiteral("Serveur actif") : QStringLiteral("Serveur arrêté"));
    shareButton_->setEnabled(running);
}

// There are three cases: no value hides the dot and its text, true shows the broker as connected,
// false as lost. The return on no value must stay ahead of the reads of *reached, which are
// undefined on an empty optional. When connected, the text's own sheet is emptied, so it falls
// back to the label colour set by makeTitleBar.
void ControllerTitleBar::refreshBrokerStatus() {
    const std::optional<bool> reached = mqtt_.brokerReached();
    brokerDot_->setVisible(reached.has_value());
    brokerText_->setVisible(reached.has_value());
    if (!reached) return;
    const ThemeColors& c = Theme::current();
    const QString text = *reached ? QStringLiteral("Broker connecté") : QStringLiteral("Broker perdu");
    brokerDot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 6px;").arg((*reached ? c.success : c.danger).name()));
    brokerText_->setText(text);
    // Lost: a filled badge, as a remote action's, that nobody misses.
    brokerText_->setStyleSheet(*reached
                                   ? QString()
                                   : QStringLiteral("QLabel { background: %1; color: %2; font-weight: 700; border-radius: 6px;"
                                                    " padding: 4px 10px; }")
                                         .arg(fillColor(Fill::danger).name(), onFillColor(Fill::danger).name()));
    // The dot carries no text, so a screen reader gets its state from this name.
    brokerDot_->setAccessibleName(text);
    brokerText_->setToolTip(mqtt_.statusText());
}

// The value is stored first so that a theme switch can apply it again. The label's own sheet wins
// over the bar's label colour, which lets the paused state stand out as a filled badge.
void ControllerTitleBar::setShortcutsActive(bool active) {
    shortcutsActive_ = active;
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

}  // namespace cuevane
