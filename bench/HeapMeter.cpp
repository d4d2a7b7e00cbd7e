#include "HeapMeter.h"

#include "tests/support/ReplacedAllocation.h"

#include <malloc.h>

namespace {
std::size_t live = 0;
std::size_t highest = 0;
// What a block really costs: its usable size and the allocator's 8-byte chunk header.
std::size_t cost(void* p) {
  return malloc_usable_size(p) + 8;
}
} // namespace

void allocation_hooks::allocated(void* p, std::size_t) noexcept {
  live += cost(p);
  if (live > highest)
    highest = live;
}

void allocation_hooks::released(void* p) noexcept {
  live -= cost(p);
}

namespace heapmeter {
std::size_t current() {
  return live;
}
std::size_t peak() {
  return highest;
}
void resetPeak() {
  highest = live;
}
} // namespace heapmeter
