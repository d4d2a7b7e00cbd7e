// Writing a command's outputs all at once, or not at all.
//
// Each output is a `PendingFile`: its target and the function that writes it to a stream.
// `commitFiles` first creates one temporary file in each target's folder (".NAME.korvane-XXXXXX",
// with the permissions the target has, or 0666 less the umask for a new one), then streams each
// output straight into its temporary file through a buffer of its own, and only when every one of
// them is complete and closed renames them into place, one after the other. No output is ever held
// whole in memory. Until the renames a failure or a Ctrl-C removes the temporary files and leaves
// every target as it was; the SIGINT flag is looked at after every block written, so an interrupted
// write stops within a block. A target of "-" is standard output, streamed last, after the renames
// (standard output cannot be taken back). Once some file is renamed, SIGINT stays blocked to the
// end, so that a command either renames every output or reports nothing written; with no file to
// rename, a Ctrl-C stops standard output within a block (exit 130; what went out stays). Renames
// within one folder do not fail in practice; should the second of two fail, the first stays
// renamed.
//
// The write functions may throw; the stream they are given throws `Failure` (exit 73, or 130 for
// SIGINT) from any output operation that cannot be completed, so a writer needs no checks of its
// own.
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

/// Writes and renames as described above. Throws Failure: exit 73 when a file cannot be created,
/// written or renamed, 130 when SIGINT arrives before the renames.
void commitFiles(const std::vector<PendingFile>& files);

} // namespace korvane::cli

#endif
