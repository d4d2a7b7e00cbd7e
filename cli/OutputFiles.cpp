#include "cli/OutputFiles.h"

#include "cli/ExitCode.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::cli {

namespace {

std::string systemMessage(int error) {
  return lowerFirst(std::strerror(error));
}

Failure cannotWrite(const std::string& path, const std::string& doing, int error) {
  return Failure(EXIT_CANNOT_CREATE, outputDisplayName(path), 0, 0,
                 doing + ": " + systemMessage(error));
}

/// Writes all of data to fd; false with errno set on failure.
bool writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, std::min<std::size_t>(left, 1 << 20));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    // A Ctrl-C while a large file is written: stop here, the temporary file goes.
    interrupt::throwIfInterrupted();
  }
  return true;
}

mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

/// A temporary file next to its target, removed on destruction unless renamed into place.
class TemporaryFile {
public:
  explicit TemporaryFile(const std::string& target) : target(target) {
    struct stat info;
    mode_t mode = newFileMode();
    if (::stat(target.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode))
        throw Failure(EXIT_CANNOT_CREATE, target, 0, 0, "cannot write: it is a folder");
      if (S_ISREG(info.st_mode))
        mode = info.st_mode & 07777;
    }
    const std::size_t slash = target.find_last_of('/');
    const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = target.substr(prefix.size());
    const std::string pattern = prefix + "." + base + ".korvane-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd = ::mkstemp(buffer.data());
    if (fd < 0)
      throw cannotWrite(target, "cannot create a file in " + (prefix.empty() ? "." : prefix),
                        errno);
    path = buffer.data();
    ::fchmod(fd, mode);
  }

  ~TemporaryFile() {
    if (fd >= 0)
      ::close(fd);
    if (!path.empty())
      ::unlink(path.c_str());
  }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void write(const std::string& contents) {
    if (!writeAll(fd, contents))
      throw cannotWrite(target, "cannot write", errno);
    const int result = ::close(fd);
    fd = -1;
    if (result != 0)
      throw cannotWrite(target, "cannot write", errno);
  }

  void renameIntoPlace() {
    if (::rename(path.c_str(), target.c_str()) != 0)
      throw cannotWrite(target, "cannot rename " + path + " into place", errno);
    path.clear();
  }

private:
  std::string target;
  std::string path;
  int fd = -1;
};

} // namespace

std::string outputDisplayName(const std::string& path) {
  return path == "-" ? "<stdout>" : path;
}

void commitFiles(const std::vector<PendingFile>& files) {
  interrupt::setMode(interrupt::Mode::Commit);
  std::vector<std::unique_ptr<TemporaryFile>> temporaries;
  std::vector<const PendingFile*> toStdout;
  for (const PendingFile& file : files) {
    interrupt::throwIfInterrupted();
    if (file.path == "-") {
      toStdout.push_back(&file);
      continue;
    }
    temporaries.push_back(std::make_unique<TemporaryFile>(file.path));
    temporaries.back()->write(file.contents);
  }
  interrupt::throwIfInterrupted();
  interrupt::blockForRename();
  // A SIGINT between the check above and the block raised the flag; a later one is held back.
  interrupt::throwIfInterrupted();
  for (auto& temporary : temporaries)
    temporary->renameIntoPlace();
  for (const PendingFile* file : toStdout) {
    std::fflush(stdout);
    if (!writeAll(STDOUT_FILENO, file->contents))
      throw cannotWrite("-", "cannot write", errno);
  }
}

} // namespace korvane::cli
