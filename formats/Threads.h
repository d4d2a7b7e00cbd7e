// The parts of one step run at once (internal to formats/ and to the command line, which counts
// groups the same way).
//
// `onThreads(parts, part)` runs part(0) on the calling thread and part(1) to part(parts - 1) on
// threads of its own, one each, started in order; a part whose thread cannot be started (the
// system has no more to give) runs on the calling thread after part(0). It returns once every part
// has ended. An exception from a part ends only that part: the first by part number is rethrown
// once all have ended (a part that should make the others stop early sets a flag they watch).
//
// Cost: a thread started and joined per part past the first, some tens of microseconds each.
#ifndef KORVANE_FORMATS_THREADS_H
#define KORVANE_FORMATS_THREADS_H

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace korvane {
namespace detail {

template <class Part> void onThreads(std::size_t parts, const Part& part) {
  std::vector<std::exception_ptr> failures(parts);
  auto guarded = [&](std::size_t p) {
    try {
      part(p);
    } catch (...) {
      failures[p] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  std::vector<std::size_t> unstarted;
  pool.reserve(parts);
  unstarted.reserve(parts);
  for (std::size_t p = 1; p < parts; ++p) {
    try {
      pool.emplace_back(guarded, p);
    } catch (...) {
      unstarted.push_back(p);
    }
  }
  if (parts > 0)
    guarded(0);
  for (std::size_t p : unstarted)
    guarded(p);
  for (std::thread& thread : pool)
    thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure)
      std::rethrow_exception(failure);
}

} // namespace detail
} // namespace korvane

#endif
