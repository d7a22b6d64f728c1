#include "services/console/quit_question.h"

#include <QStringList>

namespace cuevane {

std::optional<QString> quitQuestion(const RoomState& state, size_t connectedScreens) {
    const Cuevane* current = state.currentTimer();
    const bool running = current && state.transport().running();
    if (!running && connectedScreens == 0) return std::nullopt;
    QStringList lines;
    if (running) lines << QStringLiteral("Le timer « %1 » est en cours.").arg(current->title());
    if (connectedScreens == 1) lines << QStringLiteral("1 écran est connecté au viewer.");
    else if (connectedScreens > 1) lines << QStringLiteral("%1 écrans sont connectés au viewer.").arg(connectedScreens);
    lines << QString() << QStringLiteral("Quitter arrête le serveur : les écrans n'afficheront plus le timer.");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace cuevane
