/*
 * Lays out the card of show-wide settings and keeps it in step with the room. Control runs in a
 * circle: a flipped switch or an edited start time goes to a setter of the room, and the room's
 * changed signal makes refresh() copy the state back into the widgets. A theme change also ends in
 * refresh(), with redrawing forced because the icons are pixmaps drawn in theme colours. The sound
 * alert row stays outside that circle and is tied to the SoundAlerts object directly.
 */
#include "console/show/advanced_controls.h"
#include "console/common/confirm_dialog.h"
#include "platform/clock.h"
#include "show/rules/auto_advance_question.h"

#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/theme/icons.h"
#include "console/theme/themed.h"
#include "show/rules/sound_alerts.h"
#include "show/state/room_state_provider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Appends one row to the layout and returns its toggle, which the caller still has to connect. The
// icon label comes back through the reference without a pixmap, so the caller must draw it too.
ToggleSwitch* switchRow(QVBoxLayout* layout, QWidget* parent, QLabel*& icon, const QString& title, const QString& subtitle,
                        const char* name) {
    auto* row = new QHBoxLayout;
    icon = new QLabel(parent);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = new QLabel(title, parent);
    QFont f = t->font();
    f.setBold(true);
    t->setFont(f);
    auto* s = new QLabel(subtitle, parent);
    s->setWordWrap(true);
    followTextColor(s, [](const ThemeColors& c) { return c.mutedText; });
    texts->addWidget(t);
    texts->addWidget(s);
    row->addLayout(texts, 1);
    auto* toggle = new ToggleSwitch(parent);
    toggle->setObjectName(QString::fromLatin1(name));
    toggle->setAccessibleName(title);
    toggle->setAccessibleDescription(subtitle);
    row->addWidget(toggle);
    layout->addLayout(row);
    return toggle;
}
}  // namespace

// Widgets come first and the room and theme connections last: refresh() writes through pointers
// that have no value until their rows are built.
AdvancedControls::AdvancedControls(RoomStateNotifier& room, const Clock& clock, QWidget* parent)
    : Card(parent), room_(room), clock_(clock) {
    setObjectName(QStringLiteral("advancedControls"));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* gear = new QLabel(this);
    followPixmap(
        gear, MaterialIcon::settings, [](const ThemeColors& c) { return c.primary; }, 24);
    auto* title = new QLabel(QStringLiteral("Contrôles avancés"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    title->setFont(f);
    head->addWidget(gear);
    head->addWidget(title);
    head->addStretch();
    layout->addLayout(head);
    autoAdvance_ =
        switchRow(layout, this, autoAdvanceIcon_, QStringLiteral("Enchaînement automatique"),
                  QStringLiteral("Passe automatiquement au timer suivant quand le temps est écoulé"), "autoAdvanceSwitch");
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);
    blackout_ = switchRow(layout, this, blackoutIcon_, QStringLiteral("Blackout"),
                          QStringLiteral("Masque le timer sur le viewer web (affichage noir)"), "blackoutSwitch");
    auto* divider2 = new QFrame(this);
    divider2->setFrameShape(QFrame::HLine);
    divider2->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider2);
    // The schedule: counting past zero, and the show's planned start for ahead/behind and its end.
    overtime_ = switchRow(layout, this, overtimeIcon_, QStringLiteral("Compter le dépassement"),
                          QStringLiteral("À 0, le timer continue en « +00:12 » au lieu de s'arrêter"), "overtimeSwitch");
    auto* plannedRow = new QHBoxLayout;
    auto* plannedLabel = new QLabel(QStringLiteral("Début prévu"), this);
    plannedStart_ = new QLineEdit(this);
    plannedStart_->setObjectName(QStringLiteral("plannedStartField"));
    plannedStart_->setAccessibleName(QStringLiteral("Début prévu du show"));
    plannedStart_->setPlaceholderText(QStringLiteral("HH:MM (vide : aucun)"));
    plannedStart_->setMaximumWidth(160);
    plannedLabel->setBuddy(plannedStart_);
    plannedRow->addWidget(plannedLabel);
    plannedRow->addStretch();
    plannedRow->addWidget(plannedStart_);
    layout->addLayout(plannedRow);
    connect(overtime_, &ToggleSwitch::toggleRequested, this, [this](bool on) { room_.setCountOvertime(on); });
    // Runs on Enter and when the field loses focus. Spaces alone count as empty after trimming;
    // empty text is let through, in line with the placeholder, while text that does not parse
    // never reaches the room.
    connect(plannedStart_, &QLineEdit::editingFinished, this, [this] {
        const QString text = plannedStart_->text().trimmed();
        const auto value = parseTimeOfDay(text);
        if (!text.isEmpty() && !value) {
            showNotice(this, QStringLiteral("❌ Heure invalide : HH:MM (par exemple 09:00)"), NoticeKind::error);
            // The room kept its old start, so the field is put back here; refresh() would skip it
            // while the field has focus, as it still has after Enter.
            plannedStart_->setText(room_.state().plannedStart() ? formatTimeOfDay(*room_.state().plannedStart()) : QString());
            return;
        }
        room_.setPlannedStart(value);
    });
    connect(autoAdvance_, &ToggleSwitch::toggleRequested, this, [this](bool on) {
        const auto question = on ? autoAdvanceQuestion(room_.state(), clock_.nowMs()) : std::nullopt;
        if (!question) return room_.setAutoAdvance(on);
        // The speaker past zero would be cut at once: asked first, "Annuler" by default.
        QPointer<AdvancedControls> self(this);
        // The answer comes through a callback, and the card may be gone by then: the QPointer
        // turns null when the card is destroyed, and is tested before the room is touched. A
        // refusal changes nothing.
        ConfirmDialog::ask(this, QStringLiteral("Enchaînement automatique"), *question, QStringLiteral("Activer"), Fill::warning,
                           [self](bool yes) {
                               if (self && yes) self->room_.setAutoAdvance(true);
                           });
    });
    connect(blackout_, &ToggleSwitch::toggleRequested, this, [this](bool on) { room_.setBlackout(on); });
    connect(&room_, &RoomStateNotifier::changed, this, [this] { refresh(false); });
    followTheme(this, [this] { refresh(true); });
}

void AdvancedControls::refresh(bool themeChanged) {
    const RoomState& s = room_.state();
    // Most changes of the show touch neither switch: the icons are drawn again only when one is flipped.
    overtime_->setValue(s.countOvertime());
    // An operator halfway through typing, say "09:3", must not have the text replaced by an
    // unrelated change of the room.
    if (!plannedStart_->hasFocus()) {
        const QString planned = s.plannedStart() ? formatTimeOfDay(*s.plannedStart()) : QString();
        if (plannedStart_->text() != planned) plannedStart_->setText(planned);
    }
    // Both records start empty, and an empty optional equals no value, so the first call draws.
    // Later, with {true, false} and overtime off on both sides, a changed message returns here,
    // while flipping overtime fails the last comparison and redraws the three icons below.
    if (!themeChanged && shown_ == std::pair{s.autoAdvance(), s.blackout()} && shownOvertime_ == s.countOvertime()) return;
    shown_ = {s.autoAdvance(), s.blackout()};
    shownOvertime_ = s.countOvertime();
    overtimeIcon_->setPixmap(s.countOvertime() ? materialPixmap(MaterialIcon::timer, Theme::red(), 24)
                                               : materialPixmap(MaterialIcon::timerOff, Theme::grey(), 24));
    autoAdvance_->setValue(s.autoAdvance());
    blackout_->setValue(s.blackout());
    autoAdvanceIcon_->setPixmap(s.autoAdvance() ? materialPixmap(MaterialIcon::playlistPlay, Theme::green(), 24)
                                                : materialPixmap(MaterialIcon::skipNext, Theme::grey(), 24));
    blackoutIcon_->setPixmap(s.blackout() ? materialPixmap(MaterialIcon::visibilityOff, Theme::red(), 24)
                                          : materialPixmap(MaterialIcon::visibility, Theme::grey(), 24));
}

// Call it once per card, since each call appends another row. Nothing here passes through
// refresh(): later updates come from the signals connected at the end.
void AdvancedControls::addSoundAlerts(SoundAlerts& alerts) {
    // Holds because the constructor installs a QVBoxLayout; another layout type there would make
    // this cast wrong.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    QLabel* icon = nullptr;
    ToggleSwitch* sound = switchRow(layout, this, icon, QStringLiteral("Alerte sonore"),
                                    QStringLiteral("Un son au seuil rouge et à zéro, sur cet ordinateur"), "soundAlertSwitch");
    followPixmap(
        icon, MaterialIcon::notificationsActive, [](const ThemeColors& c) { return c.mutedText; }, 24);
    // Reached with Tab but not by a click, so using the mouse here leaves the keyboard focus where
    // it was.
    sound->setFocusPolicy(Qt::TabFocus);
    sound->setValue(alerts.enabled());
    // On with nothing to play through: said where the switch is, not only in the log.
    auto* problem = new QLabel(this);
    problem->setObjectName(QStringLiteral("soundAlertProblem"));
    problem->setWordWrap(true);
    problem->setTextFormat(Qt::PlainText);
    followTextColor(problem, [](const ThemeColors& c) { return c.warningText; });
    layout->addWidget(problem);
    // Keeps a reference to alerts, yet runs only from the call below and from a signal of alerts
    // itself. An empty reason hides the label altogether.
    auto show = [problem, &alerts] {
        const QString why = alerts.problem();
        problem->setText(why.isEmpty() ? QString()
                                       : "⚠ Pas de son : " + why + QStringLiteral(". L'alerte ne sera pas entendue."));
        problem->setVisible(!why.isEmpty());
    };
    // enabledChanged reports later changes only, so the starting state is shown by hand.
    show();
    connect(sound, &ToggleSwitch::toggleRequested, &alerts, &SoundAlerts::setEnabled);
    connect(&alerts, &SoundAlerts::enabledChanged, sound, &ToggleSwitch::setValue);
    connect(&alerts, &SoundAlerts::enabledChanged, problem, show);
}

}  // namespace cuevane
