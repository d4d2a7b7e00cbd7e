// How far a reader or a writer has come, for a host to show.
//
// A host that shows progress gives a `ProgressReport` in `ReadOptions` or `WriteOptions`. It is
// called on the calling thread with (done, total): for readers the bytes of the input parsed of its
// size (both tables for CSV), for writers the elements written of those the file holds (nodes,
// edges, or both). Calls come at most about 512 times per file, and once more at the end with done
// equal to total. The report may throw to stop the reader or writer (a host's Ctrl-C); the reader
// or writer is then left as after any other failure.
//
// `ProgressMeter` (internal to formats/) is what readers and writers call: `at(done)` costs one
// comparison until the next report is due, and nothing more when no report was given.
#ifndef KORVANE_FORMATS_PROGRESS_H
#define KORVANE_FORMATS_PROGRESS_H

#include <cstdint>
#include <functional>
#include <limits>

namespace korvane {

using ProgressReport = std::function<void(std::uint64_t done, std::uint64_t total)>;

namespace detail {

class ProgressMeter {
public:
  /// Reports at least every minimumStep units (so that a small file costs a handful of calls).
  ProgressMeter(const ProgressReport& report, std::uint64_t total, std::uint64_t minimumStep)
      : report(report ? &report : nullptr), total(total),
        stride(total / 512 > minimumStep ? total / 512 : minimumStep),
        next(this->report ? 0 : never) {}

  void at(std::uint64_t done) {
    if (done >= next)
      fire(done);
  }
  /// The last report: all done.
  void finish() {
    if (report)
      (*report)(total, total);
  }

private:
  static constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

  void fire(std::uint64_t done) {
    (*report)(done < total ? done : total, total);
    next = done + stride;
  }

  const ProgressReport* report;
  std::uint64_t total;
  std::uint64_t stride;
  std::uint64_t next;
};

} // namespace detail
} // namespace korvane

#endif
