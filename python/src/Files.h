// Reading and writing graph files for Python, in every format of the formats library.
//
// The format follows `format` (a name such as "graphml", "csv") or else the file name's extension.
// CSV is two tables: the node table at path and the edge table at `edges` (optional on input; on
// output by default NAME.edges.csv beside NAME.csv, as the command line names it); a ".tsv" name
// is tab-separated, any other uses `separator`.
//
// Failures: a file that cannot be opened, read, written or renamed throws `FileError` (errno and
// path); a usage mistake (unknown format, edges for a format without tables) throws
// std::invalid_argument; a rejected input throws korvane::FormatError from the reader.
//
// Writing goes through a temporary file in the target's folder (".NAME.korvane-XXXXXX", with the
// target's permissions, or 0666 less the umask) that is renamed into place only when every table
// is written, so a failure leaves every target as it was. Neither function needs the GIL; both
// call `warn` (read) only from the calling thread.
#ifndef KORVANE_PYTHON_FILES_H
#define KORVANE_PYTHON_FILES_H

#include "formats/Formats.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace korvane::python {

class FileError : public std::runtime_error {
public:
  FileError(int error, std::string path, const std::string& what)
      : std::runtime_error(what), error(error), path(std::move(path)) {}
  int error;
  std::string path;
};

struct FileOptions {
  std::string format; // "" to follow the name
  std::string edges;  // CSV: the edge table's path; "" for none (input) or the default (output)
  char separator = ',';
  std::map<std::string, std::string> columnTypes; // CSV input
};

/// The format of path and options; std::invalid_argument when it cannot be told.
Format resolveFormat(const std::string& path, const std::string& format);

/// Reads a graph file. `warn` gets (file, line, column, what) for each warning.
Document readFile(const std::string& path, const FileOptions& options,
                  const std::function<void(const std::string&, unsigned long, unsigned long,
                                           const std::string&)>& warn);

/// Writes doc to path (and, for CSV, to its edge table). `warn` gets (file, what) for each
/// warning of a writer (what it had to change to write the document).
void writeFile(const Document& doc, const std::string& path, const FileOptions& options,
               const std::function<void(const std::string&, const std::string&)>& warn);

} // namespace korvane::python

#endif
