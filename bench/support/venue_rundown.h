#pragma once

// A rundown as a conference writes it: every row with a title, a speaker and notes, so that its size on the
// wire is a real one's (about 265 bytes a row).
#include "core/models/room_state.h"

namespace cuevane::bench {

inline TimerList venueRundown(int timers) {
    TimerList list;
    for (int i = 0; i < timers; ++i)
        list.append(Cuevane(QStringLiteral("Session %1 : les enjeux de la scène").arg(i + 1), 1800000,
                            {.speaker = QStringLiteral("Intervenant·e n° %1").arg(i + 1),
                             .notes = QStringLiteral("Micro HF, deux bouteilles d'eau, diapositives sur clé USB")}));
    return list;
}

}  // namespace cuevane::bench
