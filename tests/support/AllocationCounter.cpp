/*
 * Keeps one process-wide tally, fed by the allocation hook only while the flag that a scope's
 * constructor raises and its destructor lowers is set.
 */
#include "tests/support/AllocationCounter.h"

#include "tests/support/ReplacedAllocation.h"

namespace {
bool counting = false;
kortest::AllocationStats current;
} // namespace

void allocation_hooks::allocated(void*, std::size_t n) noexcept {
  if (!counting)
    return;
  ++current.count;
  current.bytes += n;
  if (n > current.largest)
    current.largest = n;
}

// Frees are not subtracted, so the byte count is a running total, not the live amount.
void allocation_hooks::released(void*) noexcept {}

namespace kortest {
AllocationScope::AllocationScope() {
  current = AllocationStats();
  counting = true;
}
AllocationScope::~AllocationScope() {
  counting = false;
}
AllocationStats AllocationScope::stats() const {
  return current;
}
} // namespace kortest
