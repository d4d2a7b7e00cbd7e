// What the command line asks of the process's allocator (the executable chooses it: see
// cli/CMakeLists.txt, KORVANE_ALLOCATOR).
//
// `releaseFreedMemory()` is called after a step that ran on several threads and freed what they
// allocated (reading a file, counting the groups): an allocator keeps the memory a thread freed for
// that thread, and once the thread has ended nobody else reuses it, so that the pages stay in the
// process's resident memory beside everything the run allocates next (24 MB of 180 on a
// million-node file). It hands such memory back to the whole process, or to the system.
//
// Cost: a walk over the allocator's free lists, well under a millisecond per megabyte held; it
// frees nothing in use and may be called at any time from the main thread.
#ifndef KORVANE_CLI_ALLOCATOR_H
#define KORVANE_CLI_ALLOCATOR_H

namespace korvane::cli {

void releaseFreedMemory();

} // namespace korvane::cli

#endif
