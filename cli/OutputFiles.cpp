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
#include <streambuf>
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

/// A stream buffer over a file descriptor. Bytes are gathered in a block of 1 MiB and written
/// when it is full; a piece at least that large is written as it stands, without the copy. After
/// every write the SIGINT flag is checked, so that Ctrl-C stops a large output within a block.
/// Every failure throws `Failure` out of the stream operation that met it (the stream must have
/// badbit in its exception mask, as `DescriptorStream` sets it); the destructor writes nothing.
class DescriptorBuffer : public std::streambuf {
public:
  DescriptorBuffer(int fd, std::string target)
      : fd(fd), target(std::move(target)), block(new char[blockSize]) {
    setp(block.get(), block.get() + blockSize);
  }

  /// Writes what the block holds.
  void drain() {
    writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(block.get(), block.get() + blockSize);
  }

protected:
  int_type overflow(int_type c) override {
    drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::size_t size = static_cast<std::size_t>(n);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), s, size);
      pbump(static_cast<int>(size));
      return n;
    }
    drain();
    if (size >= blockSize) {
      writeAll(s, size);
    } else {
      std::memcpy(pptr(), s, size);
      pbump(static_cast<int>(size));
    }
    return n;
  }

  int sync() override {
    drain();
    return 0;
  }

private:
  static constexpr std::size_t blockSize = 1 << 20;

  void writeAll(const char* p, std::size_t left) {
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        throw cannotWrite(target, "cannot write", errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // A Ctrl-C while a large output is written: stop here, the temporary file goes.
    interrupt::throwIfInterrupted();
  }

  int fd;
  std::string target;
  std::unique_ptr<char[]> block;
};

/// The stream a writer is given: a `DescriptorBuffer` whose failures are thrown, not recorded.
class DescriptorStream : public std::ostream {
public:
  DescriptorStream(int fd, const std::string& target)
      : std::ostream(nullptr), buffer(fd, target), target(target) {
    rdbuf(&buffer);
    exceptions(std::ios_base::badbit);
  }

  /// Writes out what is left; throws when the stream failed without saying why.
  void finish() {
    if (!*this)
      throw cannotWrite(target, "cannot write", EIO);
    buffer.drain();
  }

private:
  DescriptorBuffer buffer;
  std::string target;
};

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

  void write(const PendingFile& file) {
    {
      DescriptorStream out(fd, target);
      file.write(out);
      out.finish();
    }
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
  // Every temporary file exists before anything is written: a target that cannot be created
  // costs no formatting of the others.
  std::vector<std::pair<const PendingFile*, std::unique_ptr<TemporaryFile>>> temporaries;
  std::vector<const PendingFile*> toStdout;
  for (const PendingFile& file : files) {
    interrupt::throwIfInterrupted();
    if (file.path == "-")
      toStdout.push_back(&file);
    else
      temporaries.emplace_back(&file, std::make_unique<TemporaryFile>(file.path));
  }
  for (auto& [file, temporary] : temporaries) {
    interrupt::throwIfInterrupted();
    temporary->write(*file);
  }
  interrupt::throwIfInterrupted();
  if (!temporaries.empty()) {
    interrupt::blockForRename();
    // A SIGINT between the check above and the block raised the flag; a later one is held back.
    interrupt::throwIfInterrupted();
    for (auto& entry : temporaries)
      entry.second->renameIntoPlace();
  }
  for (const PendingFile* file : toStdout) {
    std::fflush(stdout);
    DescriptorStream out(STDOUT_FILENO, file->path);
    file->write(out);
    out.finish();
  }
}

} // namespace korvane::cli
