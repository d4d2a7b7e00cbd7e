#include "cli/Allocator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#if defined(KORVANE_WITH_MIMALLOC)
#include <mimalloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
// mimalloc 2's segments: 32 MiB, aligned to their size (1 and 3 lay out memory otherwise).
#if MI_MALLOC_VERSION >= 200 && MI_MALLOC_VERSION < 300 && defined(MADV_POPULATE_WRITE)
#define KORVANE_PAGES_AHEAD 1
#endif
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(KORVANE_WITH_MIMALLOC)
namespace {

constexpr std::uintptr_t hugePageBytes = std::uintptr_t(2) << 20;
// Set while huge pages are on: operator new then asks for them for every block that can hold one.
std::atomic<bool> adviseLargeBlocks{false};

/// mimalloc asks for huge pages only for a fresh mapping whose size is a multiple of 2 MiB: not for
/// a block over 16 MiB, which gets a mapping of its own sized to the MiB (a million-node file's 23
/// MiB text read page by page), nor for memory it hands out again from a block of address space
/// another thread had mapped in 4 KiB pages. So a large block is advised here as it is handed out,
/// from the huge page it starts in to the one it ends in (where the first already holds the
/// allocator's own header, that one keeps 4 KiB pages; past the block's end lies the rest of its
/// mapping, or memory the allocator hands out later, or none: advice changes no byte and passes
/// over what is not mapped).
void* allocateLarge(std::size_t size) {
  void* block = mi_new(size);
  if (size >= hugePageBytes && adviseLargeBlocks.load(std::memory_order_relaxed)) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = at & ~(hugePageBytes - 1);
    const std::uintptr_t end = (at + size + hugePageBytes - 1) & ~(hugePageBytes - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  return block;
}

} // namespace

// The executable's operator new, for itself and the plug-ins it loads: mimalloc's, with the advice
// above. Every delete frees through mimalloc too (its free replaces the system's).
void* operator new(std::size_t size) {
  return allocateLarge(size);
}
void* operator new[](std::size_t size) {
  return allocateLarge(size);
}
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

namespace {

constexpr std::uintptr_t segmentBytes = std::uintptr_t(32) << 20;
// What a helper takes at a time: small enough that the destructor's wait stays short, large
// enough that the lock is rare.
constexpr std::uintptr_t pieceBytes = std::uintptr_t(1) << 20;
constexpr std::uintptr_t pageBytes = 4096;

#if defined(KORVANE_WITH_MIMALLOC)
/// Whether the kernel gives transparent huge pages to memory that asks for them.
bool kernelHasHugePages() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(setting, line) && line.find("[never]") == std::string::npos &&
         line.find('[') != std::string::npos;
}
#endif

} // namespace

bool useHugePages(bool use) {
#if defined(KORVANE_WITH_MIMALLOC)
  // The user's own setting of the allocator wins.
  if (std::getenv("MIMALLOC_LARGE_OS_PAGES") != nullptr) {
    const bool inEffect = mi_option_is_enabled(mi_option_large_os_pages) && kernelHasHugePages();
    adviseLargeBlocks.store(inEffect, std::memory_order_relaxed);
    return inEffect;
  }
  mi_option_set_enabled(mi_option_large_os_pages, use);
  if (!kernelHasHugePages())
    return false;
#if defined(PR_SET_THP_DISABLE)
  // The process's own switch: off, no fault gives a huge page any more, also where the kernel
  // gives them to every fresh block unasked ("[always]").
  ::prctl(PR_SET_THP_DISABLE, use ? 0 : 1, 0, 0, 0);
#endif
  adviseLargeBlocks.store(use, std::memory_order_relaxed);
#if defined(KORVANE_PAGES_AHEAD)
  // The option reaches the blocks of address space taken from now on; the one this thread is
  // handing out blocks from (before main, the first of the process: a small input's whole run)
  // follows too, for the pages it has not touched yet.
  for (const std::size_t size : {std::size_t(32), std::size_t(128) << 10}) {
    void* probe = mi_malloc(size);
    const std::uintptr_t segment = reinterpret_cast<std::uintptr_t>(probe) & ~(segmentBytes - 1);
    mi_free(probe);
    // Advice changes no byte; a part mimalloc has not mapped is passed over.
    ::madvise(reinterpret_cast<void*>(segment), segmentBytes,
              use ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  }
#endif
  return use;
#else
  (void)use;
  return false;
#endif
}

PagesAhead::PagesAhead(unsigned int helpers, std::size_t ahead) : ahead(ahead) {
#if defined(KORVANE_PAGES_AHEAD)
  try {
    for (unsigned int i = 0; i < helpers; ++i)
      pool.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer helpers, or none: the allocating thread then takes its faults itself.
  }
#else
  (void)helpers;
#endif
}

PagesAhead::~PagesAhead() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& t : pool)
    t.join();
}

void PagesAhead::advance() {
#if defined(KORVANE_PAGES_AHEAD)
  if (pool.empty())
    return;
  std::uintptr_t blocks[2];
  const std::size_t sizes[2] = {32, std::size_t(128) << 10};
  for (int i = 0; i < 2; ++i) {
    void* probe = mi_malloc(sizes[i]);
    blocks[i] = reinterpret_cast<std::uintptr_t>(probe);
    mi_free(probe);
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < 2; ++i)
      ask(stretches[i], blocks[i]);
    if (pending() == nullptr)
      return;
  }
  wake.notify_all();
#endif
}

void PagesAhead::ask(Stretch& stretch, std::uintptr_t block) {
  const std::uintptr_t at = block & ~(pageBytes - 1);
  // Twice as far as the allocator went since the last report, within its block of addresses: as
  // much as it will take before the next one, and no more where it takes little (a small file).
  const std::uintptr_t went =
      at > stretch.last && at - stretch.last < segmentBytes ? at - stretch.last : 0;
  stretch.last = at;
  const std::uintptr_t window = std::min<std::uintptr_t>(ahead, 2 * went);
  const std::uintptr_t limit = std::min((at | (segmentBytes - 1)) + 1, at + window);
  if (at + ahead < stretch.next || at > stretch.end) {
    // Elsewhere than what was asked for: the allocator has gone on to other memory.
    stretch.next = at;
    stretch.end = limit;
  } else {
    stretch.end = std::max(stretch.end, limit);
  }
}

PagesAhead::Stretch* PagesAhead::pending() {
  for (Stretch& stretch : stretches)
    if (stretch.next < stretch.end)
      return &stretch;
  return nullptr;
}

void PagesAhead::drain() {
  std::unique_lock<std::mutex> guard(lock);
  idle.wait(guard, [this] { return pool.empty() || (pending() == nullptr && busy == 0); });
}

void PagesAhead::work() {
#if defined(KORVANE_PAGES_AHEAD)
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    wake.wait(guard, [this] { return stopping || pending() != nullptr; });
    if (stopping)
      return;
    Stretch& stretch = *pending();
    const std::uintptr_t from = stretch.next;
    const std::uintptr_t to = std::min(stretch.end, from + pieceBytes);
    stretch.next = to;
    ++busy;
    guard.unlock();
    // Fails, harmlessly, where the memory is not mapped or not writable.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    guard.lock();
    --busy;
    idle.notify_all();
  }
#endif
}

} // namespace korvane::cli
