// Counts what the program allocates through the global operator new while a scope is open.
//
// Linking AllocationCounter.cpp (with ReplacedAllocation.cpp, which it builds on) replaces the
// global operator new/delete of the whole process, the host library's allocations included.
// Counting is off outside an `AllocationScope`; scopes do not nest. One thread only, like the
// framework.
#ifndef KORVANE_TESTS_SUPPORT_ALLOCATIONCOUNTER_H
#define KORVANE_TESTS_SUPPORT_ALLOCATIONCOUNTER_H

#include <cstddef>

namespace kortest {

struct AllocationStats {
  std::size_t count = 0;   // calls to operator new
  std::size_t bytes = 0;   // bytes requested, in total
  std::size_t largest = 0; // the largest single request
};

/// Starts counting when built; `stats()` reads what was allocated since.
class AllocationScope {
public:
  AllocationScope();
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  AllocationStats stats() const;
};

} // namespace kortest

#endif
