// Counts the heap bytes a program holds, for benchmarks: the current total and the peak since the
// last reset. Linking HeapMeter.cpp into a program replaces the global operator new and delete
// (which the plug-in, loaded later, binds to as well). Sizes are the allocator's usable sizes plus
// its 8-byte chunk header, so they track what the process really pays.
#ifndef KORVANE_BENCH_HEAPMETER_H
#define KORVANE_BENCH_HEAPMETER_H

#include <cstddef>

namespace heapmeter {

std::size_t current();
std::size_t peak();
/// Starts a new peak from the current total.
void resetPeak();

} // namespace heapmeter

#endif
