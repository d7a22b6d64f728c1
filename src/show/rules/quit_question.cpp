/*
 * Words what a running or paused show stands to lose, as French text built line by line from the
 * room state and the number of connected screens. quitQuestion asks about closing the window and
 * may return none; showAtStake gives lines that a caller adds to its own question. Neither changes
 * the state.
 */
#include "show/rules/quit_question.h"

#include "show/display/show_display.h"

#include <QStringList>

namespace cuevane {

std::optional<QString> quitQuestion(const RoomState& state, size_t connectedScreens) {
    const Cuevane* current = state.currentTimer();
    // A paused timer with time used is a show too: quitting would lose where it stands.
    const bool live = currentTimerIsLive(state);
    if (!live && connectedScreens == 0) return std::nullopt;
    QStringList lines;
    if (live && state.transport().running()) lines << QStringLiteral("Le timer « %1 » est en cours.").arg(current->title());
    else if (live)
        lines << QStringLiteral("Le timer « %1 » est en pause à %2.")
                     .arg(current->title(), formatCountdown(state.transport().remainingMs()));
    if (connectedScreens == 1) lines << QStringLiteral("1 écran est connecté au viewer.");
    else if (connectedScreens > 1) lines << QStringLiteral("%1 écrans sont connectés au viewer.").arg(connectedScreens);
    // The empty string puts a blank line between what is going on and what quitting does.
    lines << QString() << QStringLiteral("Quitter arrête le serveur : les écrans n'afficheront plus le timer.");
    return lines.join(QLatin1Char('\n'));
}

QString showAtStake(const RoomState& state, size_t connectedScreens) {
    QStringList lines;
    if (const Cuevane* current = state.currentTimer(); current && currentTimerIsLive(state))
        lines << (state.transport().running() ? QStringLiteral("Attention : le timer « %1 » est en cours.")
                                              : QStringLiteral("Attention : le timer « %1 » est en pause, entamé."))
                     .arg(current->title());
    if (connectedScreens == 1) lines << QStringLiteral("1 écran connecté voit le changement aussitôt.");
    else if (connectedScreens > 1)
        lines << QStringLiteral("%1 écrans connectés voient le changement aussitôt.").arg(connectedScreens);
    // With no line collected the join gives an empty string; a running timer and 3 screens give
    // two lines.
    return lines.join(QLatin1Char('\n'));
}

}  // namespace cuevane
