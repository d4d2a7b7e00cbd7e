// The exit codes of korvane, and the failure that carries one up to main.
//
// Every command reports a failure by throwing `Failure`; main prints its one line and exits with
// its code. Codes follow sysexits where one fits, so that scripts can tell a bad file from a bad
// command line: they are part of the interface, listed in --help and in the README.
#ifndef KORVANE_CLI_EXITCODE_H
#define KORVANE_CLI_EXITCODE_H

#include <stdexcept>
#include <string>

namespace korvane::cli {

enum ExitCode : int {
  EXIT_OK = 0,
  EXIT_RUN_FAILED = 1,     // the algorithm answered false, or the edge guard refused the run
  EXIT_USAGE = 2,          // a bad command line (also CLI11's own codes)
  EXIT_DATA_ERROR = 65,    // an input file that is not what its format requires
  EXIT_NO_INPUT = 66,      // an input file that cannot be opened or read
  EXIT_UNAVAILABLE = 69,   // no plug-in could be loaded
  EXIT_CANNOT_CREATE = 73, // an output that cannot be created or written
  EXIT_IO_ERROR = 74,      // the help or the version cannot be written to standard output
  EXIT_INTERRUPTED = 130,  // SIGINT; SIGTERM and SIGHUP give 143 and 129
};

/// A failure to report in one line: `korvane: FILE:LINE:COLUMN: error: WHAT`. `file` may be empty
/// and `line` / `column` 0 when there is no position. `what()` is lower-case, without a final
/// period.
class Failure : public std::runtime_error {
public:
  Failure(int exitCode, const std::string& what)
      : std::runtime_error(what), exitCode(exitCode), line(0), column(0) {}
  Failure(int exitCode, std::string file, unsigned long line, unsigned long column,
          const std::string& what)
      : std::runtime_error(what), exitCode(exitCode), file(std::move(file)), line(line),
        column(column) {}

  int exitCode;
  std::string file;
  unsigned long line;
  unsigned long column;
};

} // namespace korvane::cli

#endif
