/*
 * Replaces the global operator new and delete so that a test can count the allocations made while
 * an AllocationScope lives. Creating a scope clears the shared counters and starts the count, and
 * its destructor stops it; stats() copies the figures in between. There is one set of counters, so
 * a scope opened inside another starts the outer one's figures over.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
bool counting = false;
kortest::AllocationStats current;

void* allocate(std::size_t n) {
  if (counting) {
    ++current.count;
    current.bytes += n;
    if (n > current.largest)
      current.largest = n;
  }
  // malloc(0) may return null, which would look like exhausted memory, so one byte is requested
  // while the statistics keep the 0.
  if (void* p = std::malloc(n == 0 ? 1 : n))
    return p;
  throw std::bad_alloc();
}
} // namespace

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

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // The nothrow form must report failure as null, so the exception from allocate() ends here.
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
