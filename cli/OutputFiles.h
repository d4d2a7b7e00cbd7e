// Writing a command's outputs all at once, or not at all.
//
// Each output is first formatted in memory (`PendingFile`). `commitFiles` then writes every file
// to a new temporary file in its target's folder (".NAME.korvane-XXXXXX", with the permissions the
// target has, or 0666 less the umask for a new one), and only when every one of them is complete
// renames them into place, one after the other. Until then a failure or a Ctrl-C removes the
// temporary files and leaves every target as it was. A target of "-" is standard output, written
// after the renames (standard output cannot be taken back). Renames within one folder do not fail
// in practice; should the second of two fail, the first stays renamed.
#ifndef KORVANE_CLI_OUTPUTFILES_H
#define KORVANE_CLI_OUTPUTFILES_H

#include <string>
#include <vector>

namespace korvane::cli {

struct PendingFile {
  std::string path; // "-" for standard output
  std::string contents;
};

/// The name of path in messages: "<stdout>" for "-".
std::string outputDisplayName(const std::string& path);

/// Writes and renames as described above. Throws Failure: exit 73 when a file cannot be created,
/// written or renamed, 130 when SIGINT arrives before the renames.
void commitFiles(const std::vector<PendingFile>& files);

} // namespace korvane::cli

#endif
