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
//
// `useHugePages(true)` asks the allocator to back the blocks of address space it takes from then
// on (mimalloc's 32 MiB segments) with the kernel's transparent huge pages: one fault and one TLB
// entry for 2 MiB where 4 KiB pages take 512 of each. So that every large block gets them, also
// those mimalloc maps on their own or hands out again from memory mapped before, the executable
// replaces operator new (for itself and the plug-ins it loads): mimalloc's, which, while huge pages
// are on, asks for them for the 2 MiB pages that each block of 2 MiB or more it hands out lies in
// (a system call per such block, which takes far longer to fill). That pays where memory is filled
// out of order or by many threads at once (a reader's pieces, the grouping's tables: reading a
// million-node GraphML file and grouping it a fifth faster). It does not where one thread streams
// through fresh memory, as a run linking millions of labels does: the kernel then clears 2 MiB at
// a time on that thread, where the helpers below take the faults of 4 KiB pages on other cores
// (50M edges in one group: run() 1.2 s with 4 KiB pages and helpers, 2.7 s with huge pages).
// `useHugePages(false)` goes back to 4 KiB pages for every page touched from then on, also
// where the kernel would give huge pages unasked ("[always]"): the process's own switch
// (PR_SET_THP_DISABLE) is set. Pages already touched stay as they are. Of the blocks taken before
// the call, the one the calling thread hands out from follows it too (before main, the process's
// first: most of a small input's memory); another thread's first block keeps 4 KiB pages (the
// allocator commits it a piece at a time, and huge pages there would cost each thread 2 MiB for its
// first few blocks). It answers whether huge pages are now in effect: mimalloc, on a kernel whose
// transparent huge pages are not turned off ("[never]" in
// /sys/kernel/mm/transparent_hugepage/enabled, or no such file); a user's MIMALLOC_LARGE_OS_PAGES,
// when set, decides instead of the argument. The peak grows by a megabyte or two (the huge pages
// the allocator has begun filling). Main thread.
//
// `PagesAhead` has the pages just past where the allocator hands out blocks on one thread faulted
// in on other threads, while that thread goes on allocating. The first write to a fresh page costs
// the kernel a page fault, about 3 us per 4 KiB on a virtual machine: more than filling the page
// costs, so a command reading, grouping and linking millions of elements would otherwise spend a
// third of its run waiting for the kernel. `advance()`, called now and then on the allocating
// thread (at each progress report), asks the allocator where its next blocks of two sizes lie (32
// bytes: a short text or an edge's label; 128 KiB: the pieces of growing tables) and has the
// helpers fault in, from each, twice as much as the allocator went through since the last report
// (what it will take before the next one), at most `ahead` bytes and never past the end of the
// allocator's block of address space that holds it (32 MiB, aligned to its size). So what is made
// present before the allocator uses it is about what two reports' worth of work takes, never more
// than `ahead` bytes past where it is handing out blocks (pages left behind when it moves on to
// other memory are its free memory, which it hands out later): the memory's peak grows by at most
// about 2 x `ahead` on large inputs, and by little on small ones, where little is allocated
// between reports. Faulting a page in changes no byte of it; pages already
// present, and memory the allocator keeps unmapped or inaccessible, are left as they are.
// Only under mimalloc 2, whose blocks of address space are known, on a kernel that can fault a
// range in without writing to it; otherwise, with no helper, or when no thread can be started, it
// does nothing. The helpers are started by the constructor and ended by the destructor, which
// waits for at most the piece each is working on (1 MiB).
// Cost: advance() is two allocations and their release and a lock, on the calling thread; the
// faults are taken on the helpers.
#ifndef KORVANE_CLI_ALLOCATOR_H
#define KORVANE_CLI_ALLOCATOR_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane::cli {

void releaseFreedMemory();
bool useHugePages(bool use);

class PagesAhead {
public:
  /// Faults pages in on `helpers` threads (0: does nothing), keeping `ahead` bytes ready.
  PagesAhead(unsigned int helpers, std::size_t ahead);
  ~PagesAhead();
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  /// On the allocating thread: has the pages after its next blocks faulted in.
  void advance();
  /// Waits until all that advance() asked for is faulted in (tests see what it did).
  void drain();
  /// Whether advance() does anything here.
  bool active() const { return !pool.empty(); }

private:
  /// The memory after the next block of one size: [next, end) is still to be faulted in.
  struct Stretch {
    std::uintptr_t next = 0;
    std::uintptr_t end = 0;
    std::uintptr_t last = 0; // where the block was at the last report
  };
  void ask(Stretch& stretch, std::uintptr_t block);
  Stretch* pending();
  void work();

  const std::size_t ahead;
  std::mutex lock;
  std::condition_variable wake; // work was asked for, or the helpers are to stop
  std::condition_variable idle; // a piece was finished
  Stretch stretches[2];
  unsigned int busy = 0; // helpers in the middle of a piece
  bool stopping = false;
  std::vector<std::thread> pool;
};

} // namespace korvane::cli

#endif
