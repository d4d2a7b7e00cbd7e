// Writing a command's outputs all at once, or not at all.
//
// Each output is a `PendingFile`: its target and the function that writes it to a stream.
// `commitFiles` first settles where each target goes, following its symbolic links:
// - a regular file, or a name not yet taken, is replaced: a temporary file is created in the
//   folder of the file the links lead to (".NAME.korvane-XXXXXX", NAME cut to 64 bytes), with the
//   permission bits that file has, less setuid, setgid and sticky (0666 less the umask for a new
//   one), and renamed over that file at the end; a link is left in place, pointing at the new file;
// - a character device or a FIFO (/dev/null, a named pipe) is opened and written directly: there
//   is nothing to replace, and replacing it would break it. A FIFO without a reader is waited for;
// - one of korvane's own descriptors, named as "-" (standard output), /dev/stdout, /dev/fd/N or
//   /proc/self/fd/N, is written directly;
// - a folder, a socket or a block device is refused (exit 73).
// Two outputs that lead to one file to replace (by device and inode, or by folder and name) are
// refused before anything is written (exit 2): the second rename would lose the first.
//
// Then it streams each replaced output straight into its temporary file through a buffer of its
// own, and only when every one of them is complete and closed renames them into place, one after
// the other, holding an advisory lock (flock) on each target's folder, so that two commands
// writing the same targets never mix their files. No output is ever held whole in memory. Until
// the renames a failure or a signal (SIGINT, SIGTERM, SIGHUP) removes the temporary files and
// leaves every target as it was; the signal flag is looked at after every block written, so an
// interrupted write stops within a block. Direct targets are written last, after the renames
// (what went there cannot be taken back). Once some file is renamed, the signals stay blocked to
// the end, so that a command either renames every output or reports nothing written; with no
// file to rename, a signal stops a direct output within a block (exit 128 + signal; what went out
// stays). Renames within one folder do not fail in practice; should the second of two fail, the
// first stays renamed.
//
// The write functions may throw; the stream they are given throws `Failure` (exit 73, or
// 128 + signal) from any output operation that cannot be completed, so a writer needs no checks
// of its own.
#ifndef KORVANE_CLI_OUTPUTFILES_H
#define KORVANE_CLI_OUTPUTFILES_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::cli {

struct PendingFile {
  std::string path; // "-" for standard output
  std::function<void(std::ostream&)> write;
};

/// The name of path in messages: "<stdout>" for "-".
std::string outputDisplayName(const std::string& path);

/// Refuses (Failure, exit 2) two paths that lead to one file to replace, as commitFiles would;
/// called before a command's work, so that the mistake costs no reading or running.
void checkDistinctTargets(const std::vector<std::string>& paths);

/// Writes and renames as described above. Throws Failure: exit 73 when a file cannot be created,
/// written or renamed, 2 for two outputs to one file, 128 + signal when a signal arrives before
/// the renames.
void commitFiles(const std::vector<PendingFile>& files);

} // namespace korvane::cli

#endif
