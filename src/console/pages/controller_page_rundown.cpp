// The controller page's actions on the rundown: a row's launch, and the dialogs that add, edit, delete and
// clear timers.
#include "console/pages/controller_page.h"

#include "console/common/confirm_dialog.h"
#include "console/common/transient_notice.h"
#include "console/rundown/timer_editor_dialog.h"
#include "server/server_provider.h"
#include "show/display/show_display.h"
#include "show/rules/quit_question.h"
#include "show/rules/show_moves.h"
#include "show/state/provider_container.h"
#include "show/state/room_state_provider.h"

#include <QPointer>

namespace cuevane {

// The keyboard goes back to the page before the request, so that a Space after the click acts on
// the show. The room's state is not touched here: the id goes to moves_, with the row named as the
// source.
void ControllerPage::launch(const QString& id) {
    takeKeyboard();
    moves_->request(ShowMoves::Move::launch, ShowMoves::Source::row, id);
}

void ControllerPage::_addTimer() {
    // The answer arrives in a callback, by which time the page may be gone. The QPointer turns
    // null when the page is destroyed, so the callback tests it before it touches a member.
    QPointer<ControllerPage> self(this);
    TimerEditorDialog::open(this, std::nullopt, [self](std::optional<Cuevane> timer) {
        if (!self) return;
        // No value means that there is nothing to add; the page takes the keyboard back in both
        // cases.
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
                                        currentTimerIsLive(self->room_.state()) && edited->durationMs() != timer.durationMs();
            // liveAndChanged was worked out before this call, so it compares against the state as
            // it stood before the update. A live timer taken from 300000 to 600000 ms shows the
            // notice; one that only gets a new title does not, nor does an update that returns
            // false.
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
    // The lambda below captures id by value, which copies the string, so the answer does not
    // depend on timer still existing.
    const QString& id = timer.id();
    // The live timer: said as "Vider la liste" says it (the room sees it go at once).
    const QString stake = room_.state().currentId() == id
                              ? showAtStake(room_.state(), container_.read(serverProvider).state().clientCount())
                              : QString();
    ConfirmDialog::ask(
        this, QStringLiteral("Supprimer le timer"),
        "Voulez-vous vraiment supprimer \"" + timer.title() + "\" ?" + (stake.isEmpty() ? QString() : "\n\n" + stake),
        QStringLiteral("Supprimer"), Fill::danger, [self, id](bool yes) {
            if (!self) return;
            // A refusal stops at yes, before the rundown is touched, and a deletion that returns
            // false shows no notice.
            if (yes && self->room_.deleteTimer(id))
                showNotice(self, QStringLiteral("Timer supprimé · Ctrl+Z pour l'annuler"), NoticeKind::warning);
            self->takeKeyboard();
        });
}

void ControllerPage::_clearAllTimers() {
    const auto count = room_.state().timers().size();
    if (count == 0) return;
    QPointer<ControllerPage> self(this);
    // Worked out before the question opens, as is the count: the text keeps these values even if
    // the show moves on while the dialog waits.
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
                           showNotice(self, QStringLiteral("Tous les timers ont été supprimés"), NoticeKind::success, 2000);
                       });
}

}  // namespace cuevane
