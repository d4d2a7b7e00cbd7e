// Replaces the global allocation functions of a whole process, for tests and benchmarks that
// watch what is allocated.
//
// Linking ReplacedAllocation.cpp makes every form of operator new and delete (plain, array,
// nothrow, sized) allocate with malloc and release with free, and call two hooks that the program
// linking it defines: `allocated` after each successful allocation, `released` before each release
// of a non-null pointer. Every library of the process, plug-ins loaded later included, binds to
// these. The hooks must not throw; they may allocate (through malloc, or through operator new
// behind a guard of their own against re-entry).
#ifndef KORVANE_TESTS_SUPPORT_REPLACEDALLOCATION_H
#define KORVANE_TESTS_SUPPORT_REPLACEDALLOCATION_H

#include <cstddef>

namespace allocation_hooks {

void allocated(void* p, std::size_t bytes) noexcept;
void released(void* p) noexcept;

} // namespace allocation_hooks

#endif
