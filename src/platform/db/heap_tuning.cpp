#include "platform/db/heap_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace twotaps::platform {

void keepLargeBlocks() {
#if defined(__GLIBC__)
    // 32 MiB is the largest mapping threshold the C library takes on 64-bit systems.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

}  // namespace twotaps::platform
