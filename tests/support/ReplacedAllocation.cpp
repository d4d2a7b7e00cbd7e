/*
 * Sends the operator new forms through one malloc helper, which the throwing forms wrap to turn
 * null into bad_alloc, and the delete forms through one free helper; both helpers report to the
 * hooks.
 */
#include "tests/support/ReplacedAllocation.h"

#include <cstdlib>
#include <new>

namespace {

void* allocateOrNull(std::size_t n) noexcept {
  // malloc(0) may return null, which would pass for a failure, so a request for 0 takes 1 byte yet
  // is reported as 0.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr)
    allocation_hooks::allocated(p, n);
  return p;
}

void* allocate(std::size_t n) {
  if (void* p = allocateOrNull(n))
    return p;
  throw std::bad_alloc();
}

void release(void* p) noexcept {
  if (p == nullptr)
    return;
  // Called before the free, while the block is still valid and its address cannot be reused.
  allocation_hooks::released(p);
  std::free(p);
}

} // namespace

// Every unaligned form, so that no block crosses between this allocator and another one.
void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocateOrNull(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocateOrNull(n);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
