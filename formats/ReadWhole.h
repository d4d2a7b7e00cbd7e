// Reading an input whole into one string, the form every reader takes.
//
// readWhole reads an open descriptor to its end: a regular file's size is known beforehand, so it
// is read in one string of exactly that room (one byte more, so that the end shows as a read of
// nothing) with no copy; a pipe's string doubles as it fills, so the cost stays linear. A read
// interrupted by a signal is retried. The descriptor stays open: its owner closes it.
//
// Errors: a failing read throws std::system_error carrying errno; what was read is dropped.
#ifndef KORVANE_FORMATS_READWHOLE_H
#define KORVANE_FORMATS_READWHOLE_H

#include <cstddef>
#include <functional>
#include <string>

namespace korvane {

/// The size of the regular file open as fd, or 0 for anything else (a pipe, a device, an error).
std::size_t regularFileSize(int fd);

/// Reads fd to its end. expected is the size to read in one go (0: unknown); advance, when set,
/// hears the bytes read so far after every read.
std::string readWhole(int fd, std::size_t expected,
                      const std::function<void(std::size_t)>& advance = nullptr);

} // namespace korvane

#endif
