#include "HeapMeter.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {
std::size_t live = 0;
std::size_t highest = 0;

void* take(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr)
    throw std::bad_alloc();
  live += malloc_usable_size(p) + 8;
  if (live > highest)
    highest = live;
  return p;
}

void give(void* p) {
  if (p == nullptr)
    return;
  live -= malloc_usable_size(p) + 8;
  std::free(p);
}
} // namespace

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

void* operator new(std::size_t size) {
  return take(size);
}
void* operator new[](std::size_t size) {
  return take(size);
}
void operator delete(void* p) noexcept {
  give(p);
}
void operator delete[](void* p) noexcept {
  give(p);
}
void operator delete(void* p, std::size_t) noexcept {
  give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  give(p);
}
