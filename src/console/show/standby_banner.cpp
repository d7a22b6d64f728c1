/*
 * Mirrors the link's two texts in a coloured strip and offers to take over after a confirmation.
 * The link holds all the state: its status and role signals both lead to one refresh, which reads
 * the texts again. A confirmed takeover goes back to the link and changes nothing here directly,
 * so the strip follows once the link signals.
 */
#include "console/show/standby_banner.h"

#include "console/common/buttons.h"
#include "console/common/confirm_dialog.h"
#include "console/theme/icons.h"
#include "console/theme/theme.h"
#include "console/theme/themed.h"
#include "mqtt/mqtt_link.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace cuevane {

StandbyBanner::StandbyBanner(MqttLink& link, QWidget* parent) : QFrame(parent), link_(link) {
    setObjectName(QStringLiteral("standbyBanner"));
    followTheme(this, [this] {
        // The background rule names the banner, because a bare one would cascade to the child
        // widgets as well.
        setStyleSheet(QStringLiteral("#standbyBanner { background: %1; } #standbyBanner QLabel { color: %2; }")
                          .arg(fillColor(Fill::warning).name(), onFillColor(Fill::warning).name()));
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    auto* texts = new QVBoxLayout;
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("standbyText"));
    text_->setTextFormat(Qt::PlainText);
    QFont bold = text_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    text_->setFont(bold);
    clock_ = new QLabel(this);
    clock_->setObjectName(QStringLiteral("standbyClock"));
    clock_->setTextFormat(Qt::PlainText);
    texts->addWidget(text_);
    texts->addWidget(clock_);
    // The stretch gives the spare width to the texts and keeps the button at the right edge.
    row->addLayout(texts, 1);
    takeOver_ = filledButton(QStringLiteral("Prendre la main"), MaterialIcon::playArrow, Fill::danger, this, "takeOverButton");
    row->addWidget(takeOver_);
    connect(takeOver_, &QPushButton::clicked, this, [this] { askTakeOver(this, link_); });
    connect(&link_, &MqttLink::statusChanged, this, &StandbyBanner::refresh);
    connect(&link_, &MqttLink::roleChanged, this, &StandbyBanner::refresh);
    // The signals tell of later changes, so the link's present state has to be read once here.
    refresh();
}

void StandbyBanner::askTakeOver(QWidget* parent, MqttLink& link) {
    // The link may be destroyed while the question is open. The guarded pointer then turns null,
    // and a late "yes" does nothing.
    QPointer<MqttLink> target(&link);
    ConfirmDialog::ask(parent, QStringLiteral("Prendre la main ?"),
                       QStringLiteral("Ce poste écrira le show à partir de maintenant : le même rundown, le timer en "
                                      "cours et son décompte, le message et l'écran noir. L'autre poste, s'il est "
                                      "encore là, passera en secours et suivra celui-ci."),
                       QStringLiteral("Prendre la main"), Fill::danger,
                       [target](bool yes) {
                           if (yes && target) target->takeOver();
                       })
        ->setObjectName(QStringLiteral("takeOverDialog"));
}

void StandbyBanner::refresh() {
    const QString banner = link_.bannerText();
    // An empty banner text is what hides the strip, whatever the clock warning says.
    setVisible(!banner.isEmpty());
    if (text_->text() != banner) text_->setText(banner);
    const QString warning = link_.clockWarning();
    // Hiding the label, rather than leaving it empty, lets the layout give up its row.
    clock_->setVisible(!warning.isEmpty());
    if (clock_->text() != warning) clock_->setText(warning);
}

}  // namespace cuevane
