/*
 * Checks the room state at nowMs and words the question with the current and next titles.
 */
#include "show/rules/auto_advance_question.h"

namespace cuevane {

std::optional<QString> autoAdvanceQuestion(const RoomState& state, int64_t nowMs) {
    const Cuevane* current = state.currentTimer();
    // Zero or less passes the last test; 1 ms left still gives no question.
    if (state.autoAdvance() || !current || !state.transport().running() || state.transport().remainingAt(nowMs) >= 1)
        return std::nullopt;
    const int index = state.indexOf(current->id());
    if (index < 0 || index + 1 >= state.timers().size()) return std::nullopt;
    return QStringLiteral("« %1 » est déjà à zéro : activer l'enchaînement arrête « %1 » et lance « %2 » tout de suite.")
        .arg(current->title(), state.timers()[index + 1].title());
}

}  // namespace cuevane
