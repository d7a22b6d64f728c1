#pragma once

namespace cuevane {

// Gives the pages freed after a large read (a refused spreadsheet, say) back to the system, where the C
// library keeps them otherwise: the console should not stay hundreds of MB larger for the rest of the show.
void releaseFreedMemory();

}  // namespace cuevane
