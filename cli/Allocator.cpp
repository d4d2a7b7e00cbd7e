#include "cli/Allocator.h"

#if defined(KORVANE_WITH_MIMALLOC)
#include <mimalloc.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvane::cli {

void releaseFreedMemory() {
#if defined(KORVANE_WITH_MIMALLOC)
  // Forced, on the main thread: also takes over what ended threads left, for reuse here.
  mi_collect(true);
#elif defined(__GLIBC__) && !defined(KORVANE_SANITIZE)
  // Gives the free pages of every arena, those of ended threads included, back to the system.
  malloc_trim(0);
#endif
}

} // namespace korvane::cli
