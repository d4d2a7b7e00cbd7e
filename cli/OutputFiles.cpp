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
#include <sys/file.h>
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

/// "." + name + ".korvane-XXXXXX", the name cut to at most 64 bytes (at a UTF-8 boundary), so
/// that a target whose name is near the 255-byte limit still has a temporary name within it.
std::string temporaryName(const std::string& name) {
  std::size_t keep = std::min<std::size_t>(name.size(), 64);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;
  return "." + name.substr(0, keep) + ".korvane-XXXXXX";
}

/// Where one output goes, settled before anything is written: a regular file (or a new one) is
/// replaced through a temporary file and a rename; a character device or a FIFO is opened and
/// written directly, as is one of korvane's own descriptors named through /proc/self/fd,
/// /dev/fd or /dev/stdout (there is nothing to replace, and replacing would break it).
struct Target {
  enum class Kind { Replace, Device, Descriptor };
  Kind kind = Kind::Replace;
  std::string given;   // the path as the user gave it, for messages
  std::string path;    // Replace: the file to replace, every link followed; Device: the node
  std::string folder;  // Replace: the folder of path
  std::string name;    // Replace: the file name in folder
  int descriptor = -1; // Descriptor
  bool exists = false; // Replace: whether path names an existing regular file
  struct stat info {}; // of path when it exists
};

Failure refused(const std::string& given, const std::string& why) {
  return Failure(EXIT_CANNOT_CREATE, outputDisplayName(given), 0, 0, "cannot write: " + why);
}

bool isNumber(const std::string& text) {
  return !text.empty() && text.size() < 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// Follows the links of path (at most 40, as the kernel does) to what it finally names.
Target resolveTarget(const std::string& given) {
  Target target;
  target.given = given;
  if (given == "-") {
    target.kind = Target::Kind::Descriptor;
    target.descriptor = STDOUT_FILENO;
    return target;
  }
  const std::string ownDescriptors = "/proc/" + std::to_string(::getpid()) + "/fd";
  std::string current = given;
  for (int links = 0; links <= 40; ++links) {
    const std::size_t slash = current.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : current.substr(0, slash));
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
      throw refused(given, "it is a folder");
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
      // A missing folder: creating the temporary file reports it.
      target.path = current;
      target.folder = folder;
      target.name = name;
      return target;
    }
    const std::string realFolder = real;
    std::free(real);
    current = (realFolder == "/" ? "" : realFolder) + "/" + name;
    if (realFolder == ownDescriptors && isNumber(name)) {
      target.kind = Target::Kind::Descriptor;
      target.descriptor = std::stoi(name);
      if (::fcntl(target.descriptor, F_GETFD) == -1)
        throw refused(given, "descriptor " + name + " is not open");
      return target;
    }
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0) {
      target.path = current;
      target.folder = realFolder;
      target.name = name;
      return target; // missing (or unreadable: creating the temporary file reports why)
    }
    if (S_ISLNK(info.st_mode)) {
      std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
      const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
      if (length < 0 || static_cast<std::size_t>(length) >= text.size())
        throw cannotWrite(given, "cannot read the link " + current,
                          length < 0 ? errno : ENAMETOOLONG);
      const std::string to(text.data(), static_cast<std::size_t>(length));
      current = to.front() == '/' ? to : realFolder + "/" + to;
      continue;
    }
    if (S_ISDIR(info.st_mode))
      throw refused(given, "it is a folder");
    if (S_ISSOCK(info.st_mode))
      throw refused(given, "it is a socket");
    if (S_ISBLK(info.st_mode))
      throw refused(given, "it is a block device; write to a file and copy it there");
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
      target.kind = Target::Kind::Device;
      target.path = current;
      return target;
    }
    target.path = current;
    target.folder = realFolder;
    target.name = name;
    target.exists = true;
    target.info = info;
    return target;
  }
  throw cannotWrite(given, "cannot follow its links", ELOOP);
}

/// Whether two files to replace are one: the same file, or the same name in the same folder.
bool sameFile(const Target& a, const Target& b) {
  if (a.kind != Target::Kind::Replace || b.kind != Target::Kind::Replace)
    return false;
  if (a.exists && b.exists)
    return a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
  return !a.exists && !b.exists && a.path == b.path;
}

/// Opens a character device or a FIFO for writing. A FIFO without a reader is waited for, a
/// signal still ending the wait.
int openDevice(const Target& target) {
  for (;;) {
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR)
      throw cannotWrite(target.given, "cannot open", errno);
    // ENXIO: a FIFO that nobody reads yet.
    interrupt::throwIfInterrupted();
    ::usleep(20000);
  }
}

/// A temporary file next to the file it replaces, removed on destruction unless renamed into
/// place. It takes the permissions of the file it replaces, without setuid, setgid and sticky
/// bits (an output is data, never a program to run with another's rights), or 0666 less the umask
/// for a new one.
class TemporaryFile {
public:
  explicit TemporaryFile(const Target& target) : target(target) {
    const mode_t mode = target.exists ? (target.info.st_mode & 0777) : newFileMode();
    const std::string pattern = target.folder + "/" + temporaryName(target.name);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd = ::mkstemp(buffer.data());
    if (fd < 0)
      throw cannotWrite(target.given, "cannot create a file in " + target.folder, errno);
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
      DescriptorStream out(fd, target.given);
      file.write(out);
      out.finish();
    }
    const int result = ::close(fd);
    fd = -1;
    if (result != 0)
      throw cannotWrite(target.given, "cannot write", errno);
  }

  void renameIntoPlace() {
    if (::rename(path.c_str(), target.path.c_str()) != 0)
      throw cannotWrite(target.given, "cannot rename " + path + " into place", errno);
    path.clear();
  }

private:
  const Target& target;
  std::string path;
  int fd = -1;
};

/// Exclusive advisory locks (flock) on the folders of the files to replace, held while they are
/// renamed, so that two korvane commands writing the same CSV pair rename theirs one after the
/// other and never leave the node table of one beside the edge table of the other. The lock is on
/// the folder because the rename replaces the target's own inode. Folders are locked in the order
/// of their device and inode, so that two commands never wait for each other. Where a file system
/// has no locks, the renames go ahead unlocked.
class FolderLocks {
public:
  explicit FolderLocks(const std::vector<const Target*>& targets) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> folders;
    for (const Target* target : targets) {
      const int fd = ::open(target->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat info;
      if (fd < 0)
        continue;
      if (::fstat(fd, &info) != 0) {
        ::close(fd);
        continue;
      }
      folders.push_back({{info.st_dev, info.st_ino}, fd});
    }
    std::sort(folders.begin(), folders.end());
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (i > 0 && folders[i].first == folders[i - 1].first) {
        ::close(folders[i].second);
        continue;
      }
      while (::flock(folders[i].second, LOCK_EX) != 0 && errno == EINTR) {
      }
      held.push_back(folders[i].second);
    }
  }
  ~FolderLocks() {
    for (int fd : held)
      ::close(fd); // closing releases the lock
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

private:
  std::vector<int> held;
};

/// A device or descriptor target, opened before anything is written and written after the
/// renames: what goes there cannot be taken back.
class DirectOutput {
public:
  explicit DirectOutput(const Target& target) : target(target) {
    if (target.kind == Target::Kind::Device) {
      fd = openDevice(target);
      owned = true;
    } else {
      fd = target.descriptor;
    }
  }
  ~DirectOutput() {
    if (owned && fd >= 0)
      ::close(fd);
  }
  DirectOutput(const DirectOutput&) = delete;
  DirectOutput& operator=(const DirectOutput&) = delete;

  void write(const PendingFile& file) {
    if (fd == STDOUT_FILENO)
      std::fflush(stdout);
    {
      DescriptorStream out(fd, target.given);
      file.write(out);
      out.finish();
    }
    if (owned) {
      const int result = ::close(fd);
      fd = -1;
      if (result != 0)
        throw cannotWrite(target.given, "cannot write", errno);
    }
  }

private:
  const Target& target;
  int fd = -1;
  bool owned = false;
};

} // namespace

std::string outputDisplayName(const std::string& path) {
  return path == "-" ? "<stdout>" : path;
}

void checkDistinctTargets(const std::vector<std::string>& paths) {
  std::vector<Target> targets;
  for (const std::string& path : paths)
    targets.push_back(resolveTarget(path));
  for (std::size_t i = 0; i < targets.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (sameFile(targets[i], targets[j]))
        throw Failure(EXIT_USAGE, "\"" + paths[j] + "\" and \"" + paths[i] +
                                      "\" are the same file; give each output a file of its own");
}

void commitFiles(const std::vector<PendingFile>& files) {
  interrupt::setMode(interrupt::Mode::Commit);
  std::vector<Target> targets;
  targets.reserve(files.size());
  for (const PendingFile& file : files)
    targets.push_back(resolveTarget(file.path));
  for (std::size_t i = 0; i < targets.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (sameFile(targets[i], targets[j]))
        throw Failure(EXIT_USAGE, "\"" + files[j].path + "\" and \"" + files[i].path +
                                      "\" are the same file; give each output a file of its own");
  // Every temporary file exists and every device is open before anything is written: a target
  // that cannot be created costs no formatting of the others.
  std::vector<std::pair<const PendingFile*, std::unique_ptr<TemporaryFile>>> temporaries;
  std::vector<std::pair<const PendingFile*, std::unique_ptr<DirectOutput>>> direct;
  std::vector<const Target*> replaced;
  for (std::size_t i = 0; i < files.size(); ++i) {
    interrupt::throwIfInterrupted();
    if (targets[i].kind == Target::Kind::Replace) {
      temporaries.emplace_back(&files[i], std::make_unique<TemporaryFile>(targets[i]));
      replaced.push_back(&targets[i]);
    } else {
      direct.emplace_back(&files[i], std::make_unique<DirectOutput>(targets[i]));
    }
  }
  for (auto& [file, temporary] : temporaries) {
    interrupt::throwIfInterrupted();
    temporary->write(*file);
  }
  interrupt::throwIfInterrupted();
  if (!temporaries.empty()) {
    interrupt::blockForRename();
    // A signal between the check above and the block raised the flag; a later one is held back.
    interrupt::throwIfInterrupted();
    FolderLocks locks(replaced);
    for (auto& entry : temporaries)
      entry.second->renameIntoPlace();
  }
  for (auto& [file, output] : direct)
    output->write(*file);
}

} // namespace korvane::cli
