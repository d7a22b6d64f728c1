/*
 * Builds the panel that shows and edits the standby settings held by an MqttLink, and lets a
 * following post take over. The link owns the settings: a switch or a field edit copies them,
 * changes the copy and hands it to apply, which may answer with a refusal that is shown as a
 * notice. refresh then redraws from the link, so the panel shows what the link holds and not what
 * was asked for, except in a field being typed in. The link's status and role signals lead to the
 * same refresh.
 */
#include "console/configuration/standby_controls.h"

#include "console/app_services.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/show/standby_banner.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "mqtt/mqtt_link.h"
#include "show/state/provider_container.h"

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace cuevane {

namespace {
// "2" or "2,5" (seconds, a comma or a point) as milliseconds; none otherwise.
std::optional<int> delayMs(const QString& text) {
    bool ok = false;
    const double seconds = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 3600) return std::nullopt;
    // Rounds to the nearest millisecond instead of cutting: 2.0006 s gives 2001.
    return int(std::lround(seconds * 1000));
}
}  // namespace

StandbyControls::StandbyControls(ProviderContainer& container, QWidget* parent)
    : Card(parent), link_(container.read(appServicesProvider).mqtt()) {
    setObjectName(QStringLiteral("standbyControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* head = cardHeading(this, MaterialIcon::dns, QStringLiteral("Poste de secours"));
    layout->addLayout(head);
    layout->addWidget(plainText(QStringLiteral("Un second Cuevane suit le show par le broker (Réseau de spectacle), le garde sur "
                                               "son disque et sert ses propres écrans ; il prend la main si la régie tombe."),
                                this, true));
    auto* followRow = new QHBoxLayout;
    followLabel_ = plainText(QString(), this);
    follow_ = new ToggleSwitch(this);
    follow_->setObjectName(QStringLiteral("followSwitch"));
    followRow->addWidget(followLabel_, 1);
    followRow->addWidget(follow_);
    layout->addLayout(followRow);
    auto* stationRow = new QHBoxLayout;
    stationRow->addWidget(plainText(QStringLiteral("Nom de ce poste :"), this));
    station_ = new QLineEdit(this);
    station_->setObjectName(QStringLiteral("stationField"));
    station_->setAccessibleName(QStringLiteral("Nom de ce poste"));
    station_->setPlaceholderText(QStringLiteral("Ex. Régie A (vide : le nom de l'ordinateur)"));
    stationRow->addWidget(station_, 1);
    layout->addLayout(stationRow);
    auto* autoRow = new QHBoxLayout;
    autoRow->addWidget(plainText(QStringLiteral("Prise de main automatique, la régie hors ligne depuis"), this), 1);
    delay_ = new QLineEdit(this);
    delay_->setObjectName(QStringLiteral("takeoverDelayField"));
    delay_->setAccessibleName(QStringLiteral("Délai de prise de main automatique, en secondes"));
    delay_->setMaximumWidth(60);
    autoRow->addWidget(delay_);
    autoRow->addWidget(plainText(QStringLiteral("s"), this));
    automatic_ = new ToggleSwitch(this);
    automatic_->setObjectName(QStringLiteral("autoTakeoverSwitch"));
    automatic_->setAccessibleName(QStringLiteral("Prise de main automatique"));
    autoRow->addWidget(automatic_);
    layout->addLayout(autoRow);
    auto* statusRow = new QHBoxLayout;
    status_ = plainText(QString(), this, true);
    status_->setObjectName(QStringLiteral("standbyStatus"));
    statusRow->addWidget(status_, 1);
    takeOver_ = new QPushButton(QStringLiteral("Prendre la main"), this);
    takeOver_->setObjectName(QStringLiteral("configTakeOverButton"));
    statusRow->addWidget(takeOver_);
    layout->addLayout(statusRow);

    connect(follow_, &ToggleSwitch::toggleRequested, this, [this](bool on) {
        MqttLink::Settings s = link_.settings();
        // Following needs the link enabled. The test comes before apply, so a request turned down
        // here leaves the link's settings as they were and only sets the switch to off.
        if (on && !s.enabled) {
            showNotice(this, QStringLiteral("Activez d'abord le réseau de spectacle (MQTT) avec le nom du spectacle"),
                       NoticeKind::error);
            follow_->setValue(false);
            return;
        }
        s.standby = on;
        if (const auto refusal = link_.apply(s)) showNotice(this, *refusal, NoticeKind::error);
        refresh();
    });
    connect(automatic_, &ToggleSwitch::toggleRequested, this, [this](bool on) {
        MqttLink::Settings s = link_.settings();
        s.autoTakeover = on;
        if (const auto refusal = link_.apply(s)) showNotice(this, *refusal, NoticeKind::error);
        refresh();
    });
    // editingFinished comes on Return or when the field loses the focus, not on each key, so a
    // half-typed delay is not applied.
    connect(station_, &QLineEdit::editingFinished, this, &StandbyControls::applyFields);
    connect(delay_, &QLineEdit::editingFinished, this, &StandbyControls::applyFields);
    connect(takeOver_, &QPushButton::clicked, this, [this] { StandbyBanner::askTakeOver(this, link_); });
    connect(&link_, &MqttLink::statusChanged, this, &StandbyControls::refresh);
    connect(&link_, &MqttLink::roleChanged, this, &StandbyControls::refresh);
    refresh();
}

void StandbyControls::applyFields() {
    // Starts from the link's current settings, so those this method does not touch go back
    // unchanged. An unreadable delay gives a notice and keeps the delay in force, while the
    // station name is still applied.
    MqttLink::Settings s = link_.settings();
    s.station = station_->text().trimmed();
    const auto ms = delayMs(delay_->text());
    if (!ms) {
        showNotice(this, QStringLiteral("Délai : un nombre de secondes, par exemple 2 ou 2,5"), NoticeKind::error);
    } else {
        s.takeoverDelayMs = *ms;
    }
    if (const auto refusal = link_.apply(s)) showNotice(this, *refusal, NoticeKind::error);
    refresh();
}

void StandbyControls::refresh() {
    const MqttLink::Settings& s = link_.settings();
    followLabel_->setText(s.show.isEmpty() ? QStringLiteral("Suivre le spectacle (nommez-le dans « Réseau de spectacle »)")
                                           : QStringLiteral("Suivre le spectacle « %1 »").arg(s.show));
    follow_->setAccessibleName(followLabel_->text());
    follow_->setValue(s.standby);
    automatic_->setValue(s.autoTakeover);
    // A field with the focus is left alone: a signal from the link may arrive in the middle of
    // typing and would wipe the text. 2500 ms is written "2,5", which delayMs reads back as 2500.
    if (!station_->hasFocus()) station_->setText(s.station);
    if (!delay_->hasFocus()) delay_->setText(QLocale(QLocale::French).toString(s.takeoverDelayMs / 1000.0, 'g', 3));
    // Only a follower can take over, and its status is the link's banner text. Standby set without
    // that role means this post has taken the show over; otherwise it is a plain writer.
    const bool following = link_.role() == MqttLink::Role::follower;
    takeOver_->setEnabled(following);
    status_->setText(
        following ? link_.bannerText()
        : s.standby
            ? QStringLiteral("Ce poste a pris la main : il écrit le show « %1 » (terme %2).").arg(s.show).arg(link_.term())
            : QStringLiteral("Ce poste écrit le show."));
}

}  // namespace cuevane
