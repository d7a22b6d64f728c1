/*
 * Runs the web server panel: it builds the widgets, fills the interface list and turns clicks into
 * changes of the server and the settings. The running flag, the settings and the server itself
 * live in providers; the panel keeps only the addresses it found, the chosen one and whether a
 * start is pending. Clicks write to the providers, whose changed signals lead back to refresh,
 * which redraws the state from them. Address loading is put off until the event loop runs, and
 * goes in a fixed order so that a stored choice replaces the default one.
 */
#include "console/configuration/server_controls.h"

#include "core/support/log.h"
#include "server/network_interface_service.h"
#include "server/server_provider.h"
#include "show/state/app_settings_provider.h"
#include "show/state/provider_container.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include "console/app_services.h"
#include "console/common/buttons.h"
#include "console/common/confirm_dialog.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/configuration/share_dialog.h"
#include "console/theme/icons.h"
#include "console/theme/theme.h"
#include "mqtt/mqtt_link.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cuevane {

ServerControls::ServerControls(ProviderContainer& container, QWidget* parent) : Card(parent), container_(container) {
    setObjectName(QStringLiteral("serverControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    followPixmap(
        icon, MaterialIcon::dns, [](const ThemeColors& c) { return c.primary; }, 24);
    auto* title = new QLabel(QStringLiteral("Serveur Web"), this);
    QFont bold = title->font();
    bold.setBold(true);
    // Scaled from the widget's own font, so a 10 pt interface font gives an 11.5 pt title.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    title->setFont(bold);
    autoStart_ = new ToggleSwitch(this);
    autoStart_->setObjectName(QStringLiteral("autoStartSwitch"));
    autoStart_->setAccessibleName(QStringLiteral("Démarrage automatique du serveur"));
    head->addWidget(icon);
    head->addWidget(title);
    head->addStretch();
    head->addWidget(autoStart_);
    head->addWidget(new QLabel(QStringLiteral("Auto-démarrage"), this));
    layout->addLayout(head);

    strip_ = new QFrame(this);
    strip_->setObjectName(QStringLiteral("serverStatusStrip"));
    auto* stripLayout = new QHBoxLayout(strip_);
    stripLayout->setContentsMargins(12, 6, 12, 6);
    stripLayout->addWidget(new QLabel(QStringLiteral("Status:"), strip_));
    statusDot_ = new QLabel(strip_);
    statusDot_->setFixedSize(10, 10);
    statusText_ = new QLabel(strip_);
    statusText_->setObjectName(QStringLiteral("serverStatusLabel"));
    stripLayout->addWidget(statusDot_);
    stripLayout->addWidget(statusText_);
    stripLayout->addStretch();
    layout->addWidget(strip_);

    // Port and interface side by side: the panel leaves the rundown its rows at the smallest screen.
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->setVerticalSpacing(4);
    fields->addWidget(new QLabel(QStringLiteral("Port"), this), 0, 0);
    // The port the screens used last: they keep their address from one run to the next.
    port_ = new QLineEdit(QString::number(container_.read(serverProvider).preferredPort()), this);
    port_->setObjectName(QStringLiteral("portField"));
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    // Digits only: a stray Space or letter cannot make a port that silently becomes another one.
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), port_));
    port_->setAccessibleName(QStringLiteral("Port du serveur"));
    port_->setMaximumWidth(110);
    fields->addWidget(port_, 1, 0);
    fields->addWidget(new QLabel(QStringLiteral("Interface réseau"), this), 0, 1);
    interfaceChoice_ = new QComboBox(this);
    interfaceChoice_->setObjectName(QStringLiteral("interfaceChoice"));
    interfaceChoice_->setAccessibleName(QStringLiteral("Interface réseau"));
    fields->addWidget(interfaceChoice_, 1, 1);
    fields->setColumnStretch(1, 1);
    layout->addLayout(fields);
    chosenLine_ = new QLabel(this);
    chosenLine_->setObjectName(QStringLiteral("chosenAddress"));
    layout->addWidget(chosenLine_);

    auto* actions = new QHBoxLayout;
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("serverToggleButton"));
    toggle_->setMinimumHeight(40);
    share_ = new QToolButton(this);
    share_->setObjectName(QStringLiteral("panelShareButton"));
    followIcon(
        share_, MaterialIcon::share, [](const ThemeColors& c) { return c.primary; }, 24);
    share_->setIconSize(QSize(24, 24));
    share_->setAutoRaise(true);
    share_->setToolTip(QStringLiteral("Partager le viewer"));
    share_->setAccessibleName(QStringLiteral("Partager le viewer"));
    actions->addWidget(toggle_, 1);
    actions->addWidget(share_);
    layout->addLayout(actions);

    connect(toggle_, &QPushButton::clicked, this, &ServerControls::_toggleServer);
    connect(share_, &QToolButton::clicked, this, &ServerControls::_showShareDialog);
    // Only the setting is written here; refresh reads it back and moves the switch, so the switch
    // shows what the settings hold.
    connect(autoStart_, &ToggleSwitch::toggleRequested, this,
            [this](bool on) { container_.read(appSettingsProvider).setAutoStartServer(on); });
    // activated comes from a choice by the user, not from setCurrentIndex, so refreshInterfaces
    // can rebuild the list without storing an address as if it had been picked.
    connect(interfaceChoice_, &QComboBox::activated, this, [this](int index) {
        const QString address = interfaceChoice_->itemData(index).toString();
        if (!address.isEmpty()) _onInterfaceChanged(address);
    });
    // Both sources lead to the same full redraw. It leaves the port field alone, so a port being
    // typed survives a status or settings change.
    connect(&container_.read(serverStatusProvider), &ServerStatus::changed, this, &ServerControls::refresh);
    connect(&container_.read(appSettingsProvider), &AppSettingsNotifier::changed, this, &ServerControls::refresh);

    // Runs once control is back in the event loop, so building the panel does not wait for the
    // network queries. Until then the list is empty and localIp_ is the loopback address. The
    // settings come last because a stored address has to win over the first interface found.
    QTimer::singleShot(0, this, [this] {
        _loadLocalIp();
        _loadNetworkInterfaces();
        _loadSettings();
    });
    // The colours are written into style sheets and icons as fixed values, so a theme change needs
    // a full refresh. This stays at the end of the constructor because refresh uses the widgets
    // created above.
    followTheme(this, [this] { refresh(); });
}

void ServerControls::_loadLocalIp() {
    try {
        localIp_ = NetworkInfo::getLocalIpAddress();
    } catch (const std::exception& e) {
        log("Erreur lors de la récupération de l'IP locale: " + QString::fromUtf8(e.what()));
    }
}

void ServerControls::_loadNetworkInterfaces() {
    try {
        interfaces_ = NetworkInterfaceService::getAvailableInterfaces();
        // The first interface is a default for when nothing is chosen yet; loading the list again
        // does not override a choice already made.
        if (!interfaces_.isEmpty() && !chosen_) chosen_ = interfaces_.first().address;
    } catch (const std::exception& e) {
        log("Erreur lors du chargement des interfaces réseau: " + QString::fromUtf8(e.what()));
    }
    // Outside the try block, so the list is redrawn after a failure too, from whatever interfaces_
    // held before.
    refreshInterfaces();
}

// Without a stored address the default set by _loadNetworkInterfaces stays. A stored one is taken
// even if no present interface has it; refreshInterfaces then marks it as unavailable.
void ServerControls::_loadSettings() {
    const auto stored = container_.read(appSettingsProvider).state().selectedNetworkInterface();
    if (stored) chosen_ = stored;
    refreshInterfaces();
}

void ServerControls::_onInterfaceChanged(const QString& address) {
    // chosen_ is set before the setting is written, because that write can signal a change and run
    // refresh while this method is still going on.
    chosen_ = address;
    container_.read(appSettingsProvider).setSelectedNetworkInterface(address);
    refreshInterfaces();
}

// Rebuilds the list from interfaces_ and chosen_ and selects the chosen entry. The bare address
// travels as item data, since the visible text also carries other words and cannot be stored as an
// address.
void ServerControls::refreshInterfaces() {
    interfaceChoice_->clear();
    int selected = -1;
    for (const auto& info : interfaces_) {
        interfaceChoice_->addItem(info.toString(), info.address);
        // With the same address on two interfaces the first one is selected: once selected is 0 or
        // more, later matches are passed over.
        if (chosen_ && info.address == *chosen_ && selected < 0) selected = interfaceChoice_->count() - 1;
    }
    if (chosen_ && selected < 0) {
        // A stored address that this machine does not have now stays visible, marked as such.
        interfaceChoice_->addItem(*chosen_ + QStringLiteral(" (indisponible)"), *chosen_);
        selected = interfaceChoice_->count() - 1;
    }
    // Still -1 when nothing is chosen, which leaves the box without a selection. With two
    // interfaces and a stored address matching neither, the extra entry gets index 2 and is
    // selected.
    interfaceChoice_->setCurrentIndex(selected);
    chosenLine_->setVisible(chosen_.has_value());
    if (chosen_) chosenLine_->setText("Adresse sélectionnée: " + *chosen_);
}

// Redraws status, switch and buttons from the providers and starting_, without changing any of
// them, so it can be called at any time after construction. Code that changes starting_ has to
// call it, because that flag has no signal of its own.
void ServerControls::refresh() {
    const bool running = container_.read(serverStatusProvider).value();
    const ThemeColors& c = Theme::current();
    const QColor tone = running ? c.successText : c.mutedText;
    QColor light = tone;
    light.setAlphaF(0.12f);
    // The selector names the strip because QLabel is itself a QFrame: a plain QFrame rule would
    // draw the border and background around the labels inside as well.
    strip_->setStyleSheet(QStringLiteral("QFrame#serverStatusStrip { background: rgba(%1,%2,%3,%4); border: 1px solid %5;"
                                         " border-radius: 8px; }")
                              .arg(light.red())
                              .arg(light.green())
                              .arg(light.blue())
                              .arg(light.alphaF())
                              .arg(tone.name()));
    statusDot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 5px;").arg((running ? c.successText : c.errorText).name()));
    statusDot_->setAccessibleName(running ? QStringLiteral("Serveur en cours d'exécution") : QStringLiteral("Serveur arrêté"));
    // The port actually serving, which may be the next free one after the field's.
    statusText_->setText(
        running ? QStringLiteral("En cours d'exécution sur le port %1").arg(container_.read(serverProvider).state().port())
                : QStringLiteral("Arrêté"));
    QPalette p = statusText_->palette();
    p.setColor(QPalette::WindowText, running ? c.successText : c.errorText);
    statusText_->setPalette(p);
    autoStart_->setValue(container_.read(appSettingsProvider).state().autoStartServer());

    // A pending start takes precedence over the running flag. The button stays disabled until
    // startServer clears starting_, on success as well as on failure.
    if (starting_) {
        toggle_->setEnabled(false);
        toggle_->setText(QStringLiteral("Démarrage..."));
        toggle_->setIcon(QIcon(spinnerPixmap(c.onPrimary, 18, 0)));
    } else {
        toggle_->setEnabled(true);
        toggle_->setText(running ? QStringLiteral("Arrêter le serveur") : QStringLiteral("Démarrer le serveur"));
        toggle_->setIcon(materialIcon(running ? MaterialIcon::stop : MaterialIcon::playArrow,
                                      onFillColor(running ? Fill::danger : Fill::success), 20));
    }
    toggle_->setStyleSheet(filledStyle(starting_ ? Fill::primary : running ? Fill::danger : Fill::success));
    // The address is only worth sharing while something answers at it, and the port put into it is
    // read from the server.
    share_->setEnabled(running);
}

// Stopping asks first, because it disconnects the viewers; starting does not. The decision follows
// the status provider, the same value that refresh uses for the button's text.
void ServerControls::_toggleServer() {
    if (starting_) return;
    if (container_.read(serverStatusProvider).value()) {
        QPointer<ServerControls> self(this);
        // The answer comes after this method has returned, so the callback holds the container and
        // not the panel. The container must therefore outlive the question.
        ProviderContainer* container = &container_;
        ConfirmDialog::ask(this, QStringLiteral("Arrêter le serveur ?"),
                           QStringLiteral("Êtes-vous sûr de vouloir arrêter le serveur web ? Les viewers connectés "
                                          "seront déconnectés."),
                           QStringLiteral("Arrêter"), Fill::danger, [container](bool yes) {
                               if (!yes) return;
                               CuevaneServer& server = container->read(serverProvider).state();
                               server.stop();
                               // The status is read back from the server instead of being assumed;
                               // setting it is what makes refresh show the new state.
                               container->read(serverStatusProvider).set(server.isRunning());
                           });
        return;
    }
    // Set before refresh so that the button is drawn disabled, and tested at the top of this
    // method so that a second request cannot queue another start.
    starting_ = true;
    refresh();
    // The "Démarrage..." state is drawn before the start runs.
    QTimer::singleShot(0, this, &ServerControls::startServer);
}

// Reads the port, creates the server for it and starts it. Each way out clears starting_ and then
// refreshes; otherwise the button would stay on \"Démarrage...\".
void ServerControls::startServer() {
    bool ok = false;
    int port = port_->text().toInt(&ok);
    // The field's validator limits only the characters and the length, so the range is tested
    // here: 0 and 70000 both pass the validator and are refused.
    if (ok && (port < 1 || port > 65535)) {
        starting_ = false;
        refresh();
        showNotice(this, QStringLiteral("❌ Port invalide : entrez un nombre de 1 à 65535"), NoticeKind::error);
        return;
    }
    // toInt fails on an empty field, which means the default port 8080 and not an error.
    if (!ok) port = 8080;
    CuevaneServer& server = container_.read(serverProvider).createServer(port);
    try {
        server.start();
        // Skipped when start throws, so the status then keeps its earlier value and the error
        // appears as a notice.
        container_.read(serverStatusProvider).set(server.isRunning());
    } catch (const std::exception& e) {
        showNotice(this, "Erreur lors du démarrage du serveur: " + QString::fromUtf8(e.what()), NoticeKind::error);
    }
    starting_ = false;
    refresh();
}

void ServerControls::_showShareDialog() {
    // All three sources are handed over: the choice, the interfaces found and the local address,
    // which is the loopback one if no other could be read. The port is the server's own, not the
    // text of the field.
    const QString address = NetworkInterfaceService::shareAddress(chosen_, interfaces_, localIp_);
    const int port = container_.read(serverProvider).state().port();
    ShareDialog::open(this, QStringLiteral("http://%1:%2/viewer").arg(address).arg(port),
                      container_.read(appServicesProvider).mqtt().standbyAddress());
}

}  // namespace cuevane
