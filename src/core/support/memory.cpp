#include "core/support/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cuevane {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace cuevane
