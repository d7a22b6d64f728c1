/*
 * Gives a remote command its name and its description, and carries it out on the room state. Each
 * of these is a switch over the action with no default, so that a compiler can warn when a new
 * action lacks a case; the return after the switch covers a value outside the enum. Only select
 * can be refused, when its target is missing or not among the timers.
 */
#include "remote/control_command.h"

#include "show/state/room_state_provider.h"

namespace cuevane {

// These are the words that parseHttpControl() accepts as actions, so the two lists have to change
// together.
QString ControlCommand::name() const {
    switch (action) {
        case Action::start: return QStringLiteral("start");
        case Action::pause: return QStringLiteral("pause");
        case Action::toggle: return QStringLiteral("toggle");
        case Action::reset: return QStringLiteral("reset");
        case Action::next: return QStringLiteral("next");
        case Action::previous: return QStringLiteral("previous");
        case Action::add: return QStringLiteral("add");
        case Action::subtract: return QStringLiteral("subtract");
        case Action::select: return QStringLiteral("select");
        case Action::showMessage: return QStringLiteral("message/show");
        case Action::hideMessage: return QStringLiteral("message/hide");
        case Action::flashMessage: return QStringLiteral("message/flash");
        case Action::blackout: return QStringLiteral("blackout");
        case Action::autoAdvance: return QStringLiteral("autoadvance");
        case Action::overtime: return QStringLiteral("overtime");
    }
    return {};
}

namespace {
QString amount(int64_t ms) {
    const int64_t s = ms / 1000;
    if (s >= 60 && s % 60 == 0) return QStringLiteral("%1 min").arg(s / 60);
    // 90000 reads "90 s", as 90 is not a whole number of minutes, and 1500 reads "1500 ms".
    if (ms % 1000 == 0) return QStringLiteral("%1 s").arg(s);
    return QStringLiteral("%1 ms").arg(ms);
}
}  // namespace

QString ControlCommand::description() const {
    switch (action) {
        case Action::start: return QStringLiteral("démarrer");
        case Action::pause: return QStringLiteral("pause");
        case Action::toggle: return QStringLiteral("démarrer / pause");
        case Action::reset: return QStringLiteral("réinitialiser");
        case Action::next: return QStringLiteral("timer suivant");
        case Action::previous: return QStringLiteral("timer précédent");
        case Action::add: return "+" + amount(ms);
        case Action::subtract: return "−" + amount(ms);
        // The id is not shown: a selection by id reads as the general phrase.
        case Action::select: return position ? QStringLiteral("timer n° %1").arg(*position) : QStringLiteral("choix d'un timer");
        // Only the first 40 characters, since the HTTP parser lets through texts of up to 500.
        case Action::showMessage: return QStringLiteral("message « %1 »").arg(text.left(40));
        case Action::hideMessage: return QStringLiteral("message masqué");
        case Action::flashMessage: return QStringLiteral("message en flash");
        case Action::blackout: return on ? QStringLiteral("blackout") : QStringLiteral("fin du blackout");
        case Action::autoAdvance:
            return on ? QStringLiteral("enchaînement automatique") : QStringLiteral("fin de l'enchaînement automatique");
        case Action::overtime: return on ? QStringLiteral("dépassement compté") : QStringLiteral("dépassement non compté");
    }
    return {};
}

// True says only that the call was made on the room; what the call changed is not looked at. Each
// case reads just the fields its action uses, so the other fields may keep their defaults.
bool ControlCommand::applyTo(RoomStateNotifier& room) const {
    const RoomState& s = room.state();
    switch (action) {
        case Action::start: room.start(); return true;
        case Action::pause: room.pause(); return true;
        case Action::toggle:
            // Decided from the state at the time the command runs, not when its request came in.
            if (s.transport().running()) room.pause();
            else room.start();
            return true;
        case Action::reset: room.reset(); return true;
        case Action::next: room.next(); return true;
        case Action::previous: room.previous(); return true;
        case Action::add: room.addTime(ms); return true;
        case Action::subtract: room.subtractTime(ms); return true;
        case Action::select: {
            // Holds its own copy of the id, so the argument of selectTimer() does not refer into
            // the state which that call may change.
            QString target;
            // A position wins if both fields are set, though the HTTP parser refuses such a
            // request.
            if (position) {
                // Positions count from 1: with 3 timers, 3 takes index 2 and 4 is refused. The
                // parser cannot do this check, as it does not know the list; without it the index
                // could fall outside.
                if (*position < 1 || *position > s.timers().size()) return false;
                target = s.timers()[*position - 1].id();
            } else if (id) {
                if (s.indexOf(*id) < 0) return false;
                target = *id;
            } else {
                return false;
            }
            room.selectTimer(target);
            return true;
        }
        case Action::showMessage: room.showMessage(text, color); return true;
        case Action::hideMessage: room.hideMessage(); return true;
        case Action::flashMessage: room.flashMessage(); return true;
        case Action::blackout: room.setBlackout(on); return true;
        case Action::autoAdvance: room.setAutoAdvance(on); return true;
        case Action::overtime: room.setCountOvertime(on); return true;
    }
    return false;
}

}  // namespace cuevane
