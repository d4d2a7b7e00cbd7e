/*
 * Reads a descriptor to its end into a string; regularFileSize supplies the size that readWhole
 * takes as its first guess at the room needed.
 */
#include "formats/ReadWhole.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvane {

std::size_t regularFileSize(int fd) {
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    return static_cast<std::size_t>(info.st_size);
  return 0;
}

std::string readWhole(int fd, std::size_t expected,
                      const std::function<void(std::size_t)>& advance) {
  // expected is only a hint: an input that turns out longer makes the string double, a shorter one
  // is cut to used at the end.
  std::string contents(std::max<std::size_t>(expected + 1, 1 << 16), '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == contents.size())
      contents.resize(2 * contents.size());
    const ssize_t n = ::read(fd, &contents[used], contents.size() - used);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    used += static_cast<std::size_t>(n);
    if (advance)
      advance(used);
  }
  contents.resize(used);
  return contents;
}

} // namespace korvane
