// The commands of korvane: run, convert, plugins and pairs.
//
// Each takes its parsed command line, does its work and answers the exit code of a success; every
// failure is thrown as `Failure` (see ExitCode.h) for main to report. Nothing is written to a
// target unless the whole command succeeds (see OutputFiles.h).
#ifndef KORVANE_CLI_COMMANDS_H
#define KORVANE_CLI_COMMANDS_H

#include "cli/GraphFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::cli {

struct RunOptions {
  std::string algorithm;
  InputOptions input;
  OutputOptions output;
  std::vector<std::string> parameters; // -p NAME=VALUE
  std::string maxEdges = "100000000";  // --max-edges, checked as a non-negative integer
  bool progress = false;               // --progress: the bar even when stderr is no terminal
  bool quiet = false;                  // --quiet: neither bar nor summary
  bool includeMissing = false;         // --include-missing: group nodes without a value too
  std::string threads;                 // --threads N; "" for every core
};

/// The threads --threads asks for: every core for "" (the default), else N of 1 or more. Throws
/// Failure (exit 2) for anything else.
unsigned int parseThreads(const std::string& text);

/// Reads INPUT, runs the algorithm, writes OUTPUT when one is given, and prints the summary.
int runCommand(const std::vector<std::string>& pluginDirs, const RunOptions& options);

/// Reads INPUT and writes it to OUTPUT; loads no plug-in.
int convertCommand(const InputOptions& input, const OutputOptions& output,
                   const std::string& threads);

/// Lists every registered plug-in with its parameters on standard output.
int pluginsCommand(const std::vector<std::string>& pluginDirs);

/// Hands `korvane pairs ARGUMENTS` to the Python entry point `korvane.dask_cli`, which runs the job
/// on a Dask cluster: replaces this process with the interpreter (KORVANE_PYTHON, else the one the
/// build found), the package beside this executable put first on PYTHONPATH and each plug-in
/// folder first on KORVANE_PLUGIN_PATH. Returns only by throwing Failure (exit 69) when the
/// interpreter cannot be started.
int pairsCommand(const std::vector<std::string>& pluginDirs,
                 const std::vector<std::string>& arguments);

} // namespace korvane::cli

#endif
