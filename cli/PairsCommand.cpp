/*
 * Replaces the running process with a Python interpreter that executes the module
 * korvane.dask_cli, handing it the command's arguments unchanged. PYTHONPATH and
 * KORVANE_PLUGIN_PATH are extended in this process first, because execv passes the current
 * environment on. After a successful execv nothing here runs again, so the one way out of the
 * command is the Failure thrown when the interpreter cannot be started.
 */
#include "cli/Commands.h"

#include "cli/ExitCode.h"
#include "cli/PluginFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::cli {

namespace {

bool isFile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

/// The folder holding the korvane Python package beside this executable: the build's
/// `<prefix>/python`, else an installation's `<prefix>/lib/python3/dist-packages`; "" when neither
/// has it (the interpreter may still find an installed one on its own path).
std::string packageFolder(const std::string& exeFolder) {
  // Without this test the prefix would become "/..", which is the root, and /python would be
  // searched.
  if (exeFolder.empty())
    return std::string();
  const std::string prefix = exeFolder + "/..";
  for (const char* folder : {"/python", "/lib/python3/dist-packages"})
    if (isFile(prefix + folder + "/korvane/dask_cli.py"))
      return prefix + folder;
  return std::string();
}

// An empty or unset variable gets the entry alone: a trailing ":" would add an empty entry to the
// list. With "/b" set, "/a" gives "/a:/b", so the new entry is searched first.
void prependToVariable(const char* name, const std::string& entry) {
  if (entry.empty())
    return;
  const char* current = std::getenv(name);
  const std::string value = current != nullptr && *current != '\0' ? entry + ":" + current : entry;
  ::setenv(name, value.c_str(), 1);
}

} // namespace

int pairsCommand(const std::vector<std::string>& pluginDirs,
                 const std::vector<std::string>& arguments) {
  // execv does not search PATH, so the interpreter has to be given as a path.
  const char* fromEnvironment = std::getenv("KORVANE_PYTHON");
  const std::string python = fromEnvironment != nullptr && *fromEnvironment != '\0'
                                 ? fromEnvironment
                                 : KORVANE_PYTHON_EXECUTABLE;
  prependToVariable("PYTHONPATH", packageFolder(executableFolder()));
  std::string dirs;
  for (const std::string& dir : pluginDirs)
    dirs += (dirs.empty() ? "" : ":") + dir;
  prependToVariable("KORVANE_PLUGIN_PATH", dirs);

  std::vector<std::string> words = {python, "-m", "korvane.dask_cli"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // argv points into the strings of words, which must therefore stay unchanged until execv; the
  // null pointer ends the list.
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(python.c_str(), argv.data());
  throw Failure(EXIT_UNAVAILABLE, "cannot start " + python +
                                      " for korvane pairs: " + std::strerror(errno) +
                                      "; it needs Python 3 with dask and distributed (set "
                                      "KORVANE_PYTHON to another interpreter)");
}

} // namespace korvane::cli
