// Where korvane looks for plug-in libraries, and their loading.
//
// Folders, in loading order (the first plug-in registered under a name wins):
//   1. each --plugin-dir, in command-line order;
//   2. each entry of KORVANE_PLUGIN_PATH (colon-separated; empty entries skipped);
//   3. the build's plug-in folder, `<dir of the executable>/../plugins`;
//   4. the installed one, `<dir of the executable>/../` + `kor::korvanePluginFolder`
//      (lib/korvane-MAJOR.MINOR/plugins, under the library folder of the installation).
// The executable's folder comes from /proc/self/exe, so symbolic links to korvane do not change it.
//
// Every shared library of every folder is loaded and never unloaded: the registry keeps pointers
// into them. A library that fails to load is reported as a warning naming the file and the
// loader's message, and loading goes on.
#ifndef KORVANE_CLI_PLUGINFOLDERS_H
#define KORVANE_CLI_PLUGINFOLDERS_H

#include <string>
#include <vector>

namespace korvane::cli {

/// The folder holding the running executable, or "" when /proc/self/exe cannot be read.
std::string executableFolder();

/// The folders to search, as listed above; `environment` is the value of KORVANE_PLUGIN_PATH (may
/// be null).
std::vector<std::string> pluginFolders(const std::vector<std::string>& fromCommandLine,
                                       const char* environment, const std::string& exeFolder);

/// Loads every folder's libraries. Throws Failure (exit 69) when no plug-in is registered at the
/// end, naming the folders searched.
void loadPlugins(const std::vector<std::string>& folders);

} // namespace korvane::cli

#endif
