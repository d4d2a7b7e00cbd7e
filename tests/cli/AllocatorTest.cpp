// The pages faulted in ahead of a thread that allocates small blocks: they are present when the
// thread gets there, and faulting them in never changes what the program wrote. Huge pages: fresh
// memory then faults once per 2 MiB, unless the user's setting of the allocator turns them off.

#include "cli/Allocator.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using korvane::cli::PagesAhead;
using korvane::cli::useHugePages;

namespace {

long faultsOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

constexpr std::size_t blockBytes = 32;
constexpr std::size_t pageBytes = 4096;

/// Allocates `bytes` in blocks of `size` as the program does (new), writing each whole, into the
/// next places of `blocks` (present already: only the blocks' own pages are counted); answers the
/// faults it took.
long allocate(std::vector<char*>& blocks, std::size_t& used, std::size_t bytes, std::size_t size,
              char fill) {
  const long before = faultsOfThisThread();
  for (std::size_t i = 0; i < bytes / size; ++i) {
    char* block = new char[size];
    std::memset(block, fill, size);
    blocks[used++] = block;
  }
  return faultsOfThisThread() - before;
}

void release(std::vector<char*>& blocks, std::size_t used) {
  for (std::size_t i = 0; i < used; ++i)
    delete[] blocks[i];
}

} // namespace

TEST(PagesAhead, TheMemoryAfterTheNextBlocksIsPresentWhenTheThreadGetsThere) {
  PagesAhead pages(2, std::size_t(8) << 20);
  if (!pages.active())
    GTEST_SKIP() << "no pages are faulted in ahead with this allocator or kernel";
  // The two sizes asked about: labels and short texts; the pieces of growing tables. Every block
  // is kept to the end, so that each round's memory is fresh.
  const std::size_t sizes[] = {blockBytes, std::size_t(128) << 10};
  const std::size_t step = std::size_t(256) << 10, rounds = 32;
  const long pagesTaken = static_cast<long>(rounds * step / pageBytes);
  std::vector<char*> blocks(2 * rounds * step / blockBytes + 2 * rounds * step / sizes[1]);
  std::size_t used = 0;
  // First without help (nothing asked for yet): fresh memory faults page by page.
  for (const std::size_t size : sizes) {
    long unaided = 0;
    for (std::size_t r = 0; r < rounds; ++r)
      unaided += allocate(blocks, used, step, size, 'u');
    EXPECT_GT(unaided, pagesTaken / 2) << size << "-byte blocks: the memory was not fresh";
  }
  for (const std::size_t size : sizes) {
    long helped = 0;
    for (std::size_t r = 0; r < rounds; ++r) {
      pages.advance();
      pages.drain();
      helped += allocate(blocks, used, step, size, 'h');
    }
    // A round that crosses into the allocator's next block of addresses faults on its own.
    EXPECT_LT(helped, pagesTaken / 4) << size << "-byte blocks";
  }
  release(blocks, used);
}

TEST(PagesAhead, FaultingInChangesNoByteTheProgramWrote) {
  PagesAhead pages(2, std::size_t(16) << 20);
  const std::size_t count = std::size_t(2) << 20;
  std::vector<char*> blocks(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 65536 == 0)
      pages.advance();
    blocks[i] = new char[blockBytes];
    std::memset(blocks[i], static_cast<char>('a' + i % 23), blockBytes);
  }
  pages.drain();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t b = 0; b < blockBytes; ++b)
      changed += blocks[i][b] != static_cast<char>('a' + i % 23);
  EXPECT_EQ(changed, 0u);
  release(blocks, count);
}

TEST(PagesAhead, EndsWhileMuchIsStillAskedForAndDoesNothingWithoutHelpers) {
  {
    // 1 GiB asked for, clipped to the allocator's block; the destructor waits for one piece.
    PagesAhead pages(1, std::size_t(1) << 30);
    pages.advance();
  }
  PagesAhead none(0, std::size_t(8) << 20);
  EXPECT_FALSE(none.active());
  none.advance();
  none.drain();
}

namespace {

/// What a process found after asking for huge pages, as its exit code: two bits.
constexpr int inEffect = 1, fewFaults = 2;

struct HugePagesCase {
  const char* setting; // the environment's MIMALLOC_LARGE_OS_PAGES; null: unset
  bool back;           // useHugePages(false) after the blocks taken before
  std::size_t before;  // bytes in blocks taken after useHugePages(true), before the count
  int expected;
  bool asking = false; // counted: memory of the test's own that asks for huge pages
};

/// Faults taken writing bytes of fresh memory mapped here and advised to take huge pages, as a
/// kernel gives them to all memory when its setting is "[always]".
long faultsOfMemoryThatAsks(std::size_t bytes) {
  const std::size_t huge = std::size_t(2) << 20;
  char* mapped = static_cast<char*>(
      mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (mapped == MAP_FAILED)
    return -1;
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(mapped) + huge - 1) &
                                          ~std::uintptr_t(huge - 1));
  madvise(aligned, bytes, MADV_HUGEPAGE);
  const long before = faultsOfThisThread();
  for (std::size_t at = 0; at < bytes; at += pageBytes)
    aligned[at] = 1;
  return faultsOfThisThread() - before;
}

/// The case's setting, useHugePages(true), its blocks before, useHugePages(false) when back,
/// then 32 MiB of fresh blocks of size written whole (as many as fit); exits with what the last
/// call answered and whether those blocks faulted fewer than once per 4 pages.
[[noreturn]] void askForHugePagesAndExit(const HugePagesCase& c, std::size_t size) {
  if (c.setting != nullptr)
    setenv("MIMALLOC_LARGE_OS_PAGES", c.setting, 1);
  bool answer = useHugePages(true);
  const std::size_t bytes = std::size_t(32) << 20;
  std::vector<char*> blocks((c.before + bytes) / size);
  std::size_t used = 0;
  allocate(blocks, used, c.before, size, 'b');
  if (c.back)
    answer = useHugePages(false);
  const long faults =
      c.asking ? faultsOfMemoryThatAsks(bytes) : allocate(blocks, used, bytes, size, 'x');
  // Page by page is one fault per 4 KiB written; huge pages, one per 2 MiB, but where a block's
  // first huge page also holds the allocator's header, that one stays in 4 KiB pages.
  const std::size_t written = bytes / size * size;
  std::_Exit((answer ? inEffect : 0) |
             (faults < static_cast<long>(written / pageBytes / 4) ? fewFaults : 0));
}

/// askForHugePagesAndExit in a fresh start of this test program: the setting is a process's for
/// good, and memory other tests freed would be handed out again with the pages it had.
int inAFreshProcess(const HugePagesCase& c, std::size_t size) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int outcome = -1;
  EXPECT_EXIT(
      askForHugePagesAndExit(c, size),
      [&outcome](int status) {
        outcome = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      },
      "");
  return outcome;
}

} // namespace

TEST(HugePages, FreshMemoryFaultsOncePerHugePageUntilTurnedOffByTheCommandOrTheUser) {
  const std::size_t after = std::size_t(64) << 20; // into blocks taken after the call
  const HugePagesCase cases[] = {
      {nullptr, false, 0, inEffect | fewFaults},       // the block the thread was handing out from
      {nullptr, false, after, inEffect | fewFaults},   // blocks taken after the call
      {nullptr, true, after, 0},                       // turned off: blocks taken after
      {"0", false, after, 0},                          // the user's setting
      {nullptr, false, 0, inEffect | fewFaults, true}, // memory that asks for huge pages, on
      {nullptr, true, 0, 0, true},                     // and off: none whatever memory asks
  };
  // Small blocks, the pieces of growing tables, and a block over 16 MiB, which mimalloc maps on
  // its own and would leave in 4 KiB pages (its mapping's size not a multiple of 2 MiB).
  for (const std::size_t size : {blockBytes, std::size_t(128) << 10, std::size_t(24) << 20})
    for (const HugePagesCase& c : cases) {
      const int outcome = inAFreshProcess(c, size);
      if (c.setting == nullptr && !c.back && !(outcome & inEffect))
        GTEST_SKIP() << "no huge pages with this allocator or kernel";
      EXPECT_EQ(outcome, c.expected)
          << size << "-byte blocks, " << c.before << " bytes before, "
          << (c.back ? "turned off" : "") << (c.setting ? c.setting : "");
    }
}
