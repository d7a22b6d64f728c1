/*
 * Decides whether a request to leave or restart the current timer acts, asks for confirmation or
 * is ignored. request reads the room and the clock, compares the move with the one awaiting
 * confirmation and with the last one that acted, then either arms a question or calls act, which
 * drives the room. The expiry timer takes an unanswered question back, and confirmationChanged
 * tells listeners when the text changes.
 */
#include "show/rules/show_moves.h"

#include "platform/clock.h"
#include "show/display/show_display.h"
#include "show/state/room_state_provider.h"

namespace cuevane {

ShowMoves::ShowMoves(RoomStateNotifier& room, const Clock& clock, QObject* parent) : QObject(parent), room_(room), clock_(clock) {
    expiry_.setSingleShot(true);
    expiry_.setInterval(int(kConfirmWindowMs));
    // The text goes with the armed move, so that no prompt stays up for a move that would only ask
    // again.
    connect(&expiry_, &QTimer::timeout, this, [this] {
        armed_.valid = false;
        setConfirmation({});
    });
}

void ShowMoves::setConfirmation(const QString& text) {
    if (text == confirmation_) return;
    confirmation_ = text;
    emit confirmationChanged(text);
}

ShowMoves::Outcome ShowMoves::request(Move move, Source source, const QString& id) {
    const RoomState& state = room_.state();
    const int64_t now = clock_.nowMs();
    // Only a launch carries an id; the other moves compare with an empty one, so an id passed with
    // them changes nothing.
    const QString target = move == Move::launch ? id : QString();
    // With nothing current only "next" goes somewhere: it cues the first timer.
    if (move != Move::launch && !state.currentId() && (move != Move::next || state.timers().isEmpty())) return Outcome::ignored;
    if (move == Move::launch && state.indexOf(id) < 0) return Outcome::ignored;
    // Nowhere to go: nothing to ask either.
    const int index = state.currentId() ? state.indexOf(*state.currentId()) : -1;
    if ((move == Move::next && index + 1 >= state.timers().size()) || (move == Move::previous && index <= 0))
        return Outcome::ignored;
    // Tested before the armed move: after a next that acted at 1000, another next at 2500 is
    // dropped, and one at 2501 is judged afresh.
    if (lastActed_.sameAs(move, target, now)) return Outcome::ignored;
    // A different move, or a launch of another row, does not confirm: it replaces the armed one
    // and starts a new window.
    if (currentTimerIsLive(state) && !armed_.sameAs(move, target, now)) {
        // A launch of the current row while it is not live only starts it: nothing is lost.
        armed_ = {move, target, now, true};
        expiry_.start();
        setConfirmation(question(move, source, target));
        return Outcome::confirmationNeeded;
    }
    act(move, target);
    lastActed_ = {move, target, now, true};
    return Outcome::acted;
}

void ShowMoves::act(Move move, const QString& id) {
    // Disarmed before the room moves, so one confirmation serves for one move.
    armed_.valid = false;
    expiry_.stop();
    setConfirmation({});
    switch (move) {
        case Move::previous: room_.previous(); break;
        case Move::next: room_.next(); break;
        case Move::reset: room_.reset(); break;
        case Move::launch:
            // Selected now, started 100 ms later: the screens see the new timer before it runs.
            room_.selectTimer(id);
            QTimer::singleShot(100, &room_, [room = &room_, id] {
                // Another row may have been selected or the timer started within the 100 ms; then
                // this late start does nothing.
                if (room->state().currentId() == id && !room->state().transport().running()) room->start();
            });
            break;
    }
}

QString ShowMoves::question(Move move, Source source, const QString& id) const {
    const RoomState& state = room_.state();
    const Cuevane* current = state.currentTimer();
    const QString title = current ? current->title() : QString();
    const int index = current ? state.indexOf(current->id()) : -1;
    // Index -1, as with no current timer, makes index + 1 the first row; outside the list the
    // title is empty.
    auto titleAt = [&](int i) { return i >= 0 && i < state.timers().size() ? state.timers()[i].title() : QString(); };
    const QString live = state.transport().running() ? QStringLiteral("Timer en cours") : QStringLiteral("Timer en pause");
    QString again;
    switch (source) {
        case Source::key:
            again = move == Move::next ? QStringLiteral("appuyez encore sur →") : QStringLiteral("appuyez encore sur ←");
            break;
        case Source::button:
            again = move == Move::next       ? QStringLiteral("cliquez encore sur ⏭")
                    : move == Move::previous ? QStringLiteral("cliquez encore sur ⏮")
                                             : QStringLiteral("cliquez encore sur ↺");
            break;
        case Source::row: again = QStringLiteral("cliquez encore sur ▶"); break;
    }
    QString what;
    switch (move) {
        case Move::next: what = QStringLiteral("passer à « %1 »").arg(titleAt(index + 1)); break;
        case Move::previous: what = QStringLiteral("revenir à « %1 »").arg(titleAt(index - 1)); break;
        case Move::reset: what = QStringLiteral("remettre « %1 » au début").arg(title); break;
        case Move::launch: {
            const int target = state.indexOf(id);
            what = current && id == current->id() ? QStringLiteral("relancer « %1 » depuis le début").arg(title)
                                                  : QStringLiteral("lancer « %1 »").arg(titleAt(target));
            break;
        }
    }
    return live + QStringLiteral(" : ") + again + QStringLiteral(" pour ") + what;
}

}  // namespace cuevane
