#include "ui/widgets/timer_list_item.h"

#include "services/display/show_display.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace cuevane {

namespace {
QToolButton* iconButton(QWidget* parent, const char* name, char16_t glyph, const QColor& colour, int size,
                        const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(materialIcon(glyph, colour, size));
    b->setIconSize(QSize(size, size));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
}  // namespace

QString TimerListItem::_formatDuration(int64_t ms) { return formatShortDuration(ms); }

TimerListItem::TimerListItem(const Cuevane& timer, bool isCurrent, Actions actions, QWidget* parent)
    : QFrame(parent), id_(timer.id()), isCurrent_(isCurrent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("timerListItem"));
    const ThemeColors& c = Theme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    auto* lead = new QLabel(this);
    lead->setPixmap(materialPixmap(MaterialIcon::timer, c.onSurfaceVariant, 24));
    row->addWidget(lead, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title = new QLabel(timer.title(), this);
    title->setObjectName(QStringLiteral("timerTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    text->addWidget(title);
    if (!timer.speaker().isEmpty()) {
        auto* speaker = new QLabel("Orateur: " + timer.speaker(), this);
        speaker->setObjectName(QStringLiteral("timerSpeaker"));
        speaker->setTextFormat(Qt::PlainText);
        text->addWidget(speaker);
    }
    auto* duration = new QLabel("Durée: " + _formatDuration(timer.durationMs()), this);
    duration->setObjectName(QStringLiteral("timerDuration"));
    text->addWidget(duration);
    auto* thresholds = new QHBoxLayout;
    thresholds->setSpacing(4);
    auto* yellowIcon = new QLabel(this);
    yellowIcon->setPixmap(materialPixmap(MaterialIcon::warning, QColor(0xC7, 0x9A, 0x00), 16));
    auto* yellow = new QLabel(_formatDuration(timer.warnYellowMs()), this);
    yellow->setObjectName(QStringLiteral("timerWarnYellow"));
    auto* redIcon = new QLabel(this);
    redIcon->setPixmap(materialPixmap(MaterialIcon::warning, Theme::red(), 16));
    auto* red = new QLabel(_formatDuration(timer.warnRedMs()), this);
    red->setObjectName(QStringLiteral("timerWarnRed"));
    thresholds->addWidget(yellowIcon);
    thresholds->addWidget(yellow);
    thresholds->addSpacing(10);
    thresholds->addWidget(redIcon);
    thresholds->addWidget(red);
    thresholds->addStretch();
    text->addLayout(thresholds);
    row->addLayout(text, 1);

    auto* launch = iconButton(this, "launchButton", MaterialIcon::playCircle, isCurrent ? Theme::green() : c.onSurfaceVariant,
                              32, QStringLiteral("Lancer ce timer"));
    auto* edit = iconButton(this, "editButton", MaterialIcon::edit, c.onSurfaceVariant, 22, QStringLiteral("Éditer"));
    auto* remove = iconButton(this, "deleteButton", MaterialIcon::deleteIcon, Theme::red(), 22, QStringLiteral("Supprimer"));
    for (QToolButton* b : {launch, edit, remove}) row->addWidget(b, 0, Qt::AlignVCenter);
    connect(launch, &QToolButton::clicked, this, [this] { if (actions_.onStart) actions_.onStart(); });
    connect(edit, &QToolButton::clicked, this, [this] { if (actions_.onEdit) actions_.onEdit(); });
    connect(remove, &QToolButton::clicked, this, [this] { if (actions_.onDelete) actions_.onDelete(); });
}

void TimerListItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.onTap)
        actions_.onTap();
    QFrame::mouseReleaseEvent(event);
}

void TimerListItem::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor background = c.dark ? c.surfaceVariant : QColor(Qt::white);
    if (isCurrent_) {
        QColor blue = QColor::fromRgb(Theme::kSeed);
        blue.setAlphaF(0.20f);
        p.setBrush(background);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        background = blue;
    }
    p.setBrush(background);
    p.setPen(QPen(isCurrent_ ? QColor::fromRgb(Theme::kSeed) : c.outline, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

}  // namespace cuevane
