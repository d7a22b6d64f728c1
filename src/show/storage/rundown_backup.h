#pragma once

#include "core/models/room_state.h"

#include <QString>

namespace cuevane {

// Before an import replaces the rundown, the rundown as it was is written beside the show files as an
// export ("rundown-avant-import-<date>.json"), which "Importer" takes back. The newest 20 such copies are
// kept. Gives the copy's path; throws std::runtime_error when it cannot be written (then nothing is replaced).
QString keepRundownBeforeReplace(const QString& directory, const RoomState& state, int64_t nowUs);

}  // namespace cuevane
