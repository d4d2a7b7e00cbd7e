/*
 * Turns a path plus options into a graph document and back. Both directions first settle the
 * format, from the option or else from the file name, and reject options that do not fit it before
 * opening a file. Reading loads whole files into memory and passes their text to readDocument.
 * Writing fills temporary files beside the targets, closes them and then renames them into place,
 * the main file first; if the edge table cannot follow, the first rename is taken back. Wrong
 * arguments raise std::invalid_argument, while fail turns an errno value into a FileError.
 */
#include "python/src/Files.h"

#include "formats/ReadWhole.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace korvane::python {

namespace {

std::string lowerCase(std::string text) {
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only the text is lowered, so the suffix must be given in lower case: "A.CSV" then ends with
// ".csv".
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         lowerCase(text.substr(text.size() - suffix.size())) == suffix;
}

// "graph.csv" gives "graph.edges.csv", "G.TSV" gives "G.edges.tsv" and "graph" gives
// "graph.edges.csv". The 4 is the length of both extensions, so one of another length needs a
// different cut.
std::string defaultEdgesPath(const std::string& path) {
  for (const char* extension : {".csv", ".tsv"})
    if (endsWith(path, extension))
      return path.substr(0, path.size() - 4) + ".edges" + extension;
  return path + ".edges.csv";
}

// A .tsv name wins over the separator passed in.
char separatorFor(const std::string& path, char separator) {
  return endsWith(path, ".tsv") ? '\t' : separator;
}

[[noreturn]] void fail(int error, const std::string& path, const std::string& doing) {
  throw FileError(error, path, "cannot " + doing + " " + path + ": " + std::strerror(error));
}

std::string readAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    fail(errno, path, "read");
  struct stat info;
  // Opening a folder read-only succeeds, so it has to be recognised here to be reported as one.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail(EISDIR, path, "read");
  }
  std::string contents;
  try {
    contents = readWhole(fd, regularFileSize(fd));
  } catch (const std::system_error& e) {
    ::close(fd);
    fail(e.code().value(), path, "read");
  }
  ::close(fd);
  return contents;
}

// "out/a.csv" gives "out", "a.csv" gives "." and "/a.csv" gives "/", where cutting at the slash
// would leave nothing.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// A temporary file beside its target, removed unless committed.
class TemporaryFile {
public:
  explicit TemporaryFile(const std::string& target) : target(target) {
    // Placed in the target's folder because rename cannot move a file across file systems. mkstemp
    // writes the final name over the X characters, hence the writable, null-terminated buffer.
    std::string pattern = folderOf(target) + "/." + baseName(target) + ".korvane-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
      fail(errno, target, "write");
    path.assign(buffer.data());
    struct stat info;
    mode_t mode;
    // mkstemp creates the file for its owner alone. An existing target passes on its permissions;
    // a new one gets the usual ones, for example 0644 under a mask of 022.
    if (::stat(target.c_str(), &info) == 0) {
      mode = info.st_mode & 07777;
    } else {
      // The mask can be read only by setting it, so it is put back at once.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    stream.open(path, std::ios::binary | std::ios::trunc);
    if (!stream)
      fail(errno, target, "write");
  }
  ~TemporaryFile() {
    if (!committed)
      std::remove(path.c_str());
    if (!backup.empty())
      ::unlink(backup.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  std::ostream& out() { return stream; }
  void close() {
    stream.flush();
    stream.close();
    if (!stream)
      fail(errno ? errno : EIO, target, "write");
  }
  /// Renames the file into place, keeping what was there under a second name until `settle`,
  /// so that `undo` can put it back.
  void commit() {
    struct stat info;
    // lstat looks at a symbolic link itself, as rename replaces the link and not the file it
    // points to.
    hadTarget = ::lstat(target.c_str(), &info) == 0;
    if (hadTarget && S_ISREG(info.st_mode)) {
      backup = path + ".old";
      // A hard link keeps the former contents reachable after rename takes over the name, without
      // copying them.
      if (::link(target.c_str(), backup.c_str()) != 0)
        backup.clear();
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
      // Saved before unlink, which may change errno.
      const int error = errno;
      if (!backup.empty())
        ::unlink(backup.c_str());
      fail(error, target, "write");
    }
    committed = true;
  }
  /// Takes a committed file back: the target as it was before.
  void undo() {
    if (!committed)
      return;
    if (!backup.empty())
      ::rename(backup.c_str(), target.c_str());
    else if (!hadTarget)
      ::unlink(target.c_str());
    backup.clear();
  }
  /// Drops the kept former target once every file is in place.
  void settle() {
    if (!backup.empty())
      ::unlink(backup.c_str());
    backup.clear();
  }

private:
  std::string target;
  std::string path;
  std::ofstream stream;
  bool committed = false;
  bool hadTarget = false;
  std::string backup; // a second name of the former target, while the commit may be undone
};

/// Refuses a target that is a folder before anything is written.
void checkTarget(const std::string& target) {
  struct stat info;
  if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    fail(EISDIR, target, "write");
}

} // namespace

Format resolveFormat(const std::string& path, const std::string& format) {
  Format result;
  if (!format.empty()) {
    if (!formatFromName(lowerCase(format), result))
      throw std::invalid_argument("unknown format \"" + format + "\"; use " + formatNameList());
    return result;
  }
  if (!formatFromFileName(path, result))
    throw std::invalid_argument("cannot tell the format of \"" + path +
                                "\" from its name; give format= (" + formatNameList() + ")");
  return result;
}

Document readFile(const std::string& path, const FileOptions& options,
                  const std::function<void(const std::string&, unsigned long, unsigned long,
                                           const std::string&)>& warn) {
  const Format format = resolveFormat(path, options.format);
  if (!isReadable(format))
    throw std::invalid_argument(std::string(formatName(format)) +
                                " is written only; read a graph as another format");
  if (format != Format::CSV && !options.edges.empty())
    throw std::invalid_argument("edges= is for csv only");
  if (format != Format::CSV && !options.columnTypes.empty())
    throw std::invalid_argument("column_types= is for csv only");
  ReadOptions read;
  read.fileName = path;
  read.separator = separatorFor(path, options.separator);
  read.columnTypes = options.columnTypes;
  read.warn = warn;
  std::string text = readAll(path);
  std::string edgesText;
  if (!options.edges.empty())
    edgesText = readAll(options.edges);
  // Only a view, so edgesText must stay alive through the call below. The null pointer there tells
  // "no edge file" apart from an edge file that is empty.
  const std::string_view edges = edgesText;
  return readDocument(format, std::move(text), options.edges.empty() ? nullptr : &edges, read,
                      options.edges);
}

void writeFile(const Document& doc, const std::string& path, const FileOptions& options,
               const std::function<void(const std::string&, const std::string&)>& warn) {
  const Format format = resolveFormat(path, options.format);
  if (format != Format::CSV && !options.edges.empty())
    throw std::invalid_argument("edges= is for csv only");
  const char separator = separatorFor(path, options.separator);
  std::string edgesPath;
  if (format == Format::CSV) {
    edgesPath = options.edges.empty() ? defaultEdgesPath(path) : options.edges;
    if (edgesPath == path)
      throw std::invalid_argument("the node and edge tables cannot both go to " + path);
    checkTarget(edgesPath);
  }
  checkTarget(path);
  TemporaryFile main(path);
  std::unique_ptr<TemporaryFile> edges;
  if (!edgesPath.empty())
    edges = std::make_unique<TemporaryFile>(edgesPath);
  main.out().exceptions(std::ios::badbit | std::ios::failbit);
  if (edges)
    edges->out().exceptions(std::ios::badbit | std::ios::failbit);
  try {
    WriteOptions writeOptions;
    writeOptions.warn = [&warn, &path](const std::string& what) { warn(path, what); };
    writeDocument(format, main.out(), edges ? &edges->out() : nullptr, doc, separator,
                  writeOptions);
  } catch (const std::ios_base::failure&) {
    fail(errno ? errno : EIO, path, "write");
  }
  // Both files are closed before either is renamed, so an error in flushing the last data appears
  // while the targets are still untouched.
  main.close();
  if (edges)
    edges->close();
  main.commit();
  if (edges) {
    try {
      edges->commit();
    } catch (...) {
      main.undo();
      throw;
    }
    // The former targets are given up only here, when both renames have succeeded and nothing
    // remains to be undone.
    edges->settle();
  }
  main.settle();
}

} // namespace korvane::python
