/*
 * Gives a remote-control command its text name and carries it out on the room notifier. Only
 * select can be refused, when it points to no existing timer. For the other actions, true means
 * that the call was made, not that the room changed.
 */
#include "services/remote/control_command.h"

#include "providers/room_state_provider.h"

namespace cuevane {

// A new action needs a case here and in applyTo; without one the name is empty and applyTo returns
// false.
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

bool ControlCommand::applyTo(RoomStateNotifier& room) const {
    const RoomState& s = room.state();
    switch (action) {
        case Action::start: room.start(); return true;
        case Action::pause: room.pause(); return true;
        case Action::toggle:
            // Decided from the transport at the moment of the call, not when the command was made.
            if (s.transport().running()) room.pause();
            else room.start();
            return true;
        case Action::reset: room.reset(); return true;
        case Action::next: room.next(); return true;
        case Action::previous: room.previous(); return true;
        // ms is passed on as it is, with no check of sign or range here.
        case Action::add: room.addTime(ms); return true;
        case Action::subtract: room.subtractTime(ms); return true;
        case Action::select: {
            QString target;
            // Position counts from 1 and wins over id: with three timers, 3 selects index 2, while
            // 0 and 4 are refused.
            if (position) {
                if (*position < 1 || *position > s.timers().size()) return false;
                target = s.timers()[*position - 1].id();
            } else if (id) {
                // An unknown id is refused before the room is touched.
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
