/*
 * Builds the ordered list of plug-in folders and loads the libraries they hold. pluginFolders only
 * composes paths and does not test whether they exist; loadPlugins then takes them in that order,
 * which decides which of two plug-ins with the same name is kept. A library that fails costs a
 * warning, and the command stops only if the registry is still empty after the last folder.
 */
#include "cli/PluginFolders.h"

#include "cli/ExitCode.h"
#include "cli/Messages.h"
#include "host/PluginLister.h"
#include "host/Version.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace korvane::cli {

namespace {

// Works on the text alone: "/usr/bin" gives "/usr", "/bin" gives "/", and a name without a slash
// gives ".".
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items)
    text += (text.empty() ? "" : separator) + item;
  return text;
}

} // namespace

std::string executableFolder() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the count it returns; -1
  // signals an error.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return std::string();
  return parentOf(std::string(buffer, static_cast<std::size_t>(n)));
}

std::vector<std::string> pluginFolders(const std::vector<std::string>& fromCommandLine,
                                       const char* environment, const std::string& exeFolder) {
  std::vector<std::string> folders = fromCommandLine;
  for (std::string& folder : kor::splitFolderList(environment))
    folders.push_back(std::move(folder));
  if (!exeFolder.empty()) {
    const std::string prefix = parentOf(exeFolder);
    // For an executable in /bin the prefix is "/", and appending to it would give "//plugins"; the
    // empty base gives "/plugins".
    const std::string base = prefix == "/" ? "" : prefix;
    folders.push_back(base + "/plugins");
    folders.push_back(base + "/" + kor::korvanePluginFolder);
  }
  return folders;
}

void loadPlugins(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    for (const kor::PluginLoadFailure& failure : kor::loadPluginLibraries(folder)) {
      // The loader's message usually starts with the file name; say it once.
      std::string message = failure.message;
      // The 2 counts the ": " after the name: for "x.so" the first 6 characters are compared, then
      // erased. A shorter message simply does not match.
      if (message.compare(0, failure.file.size() + 2, failure.file + ": ") == 0)
        message.erase(0, failure.file.size() + 2);
      printWarning("cannot load plug-in library " + failure.file + ": " + message + "; skipped");
    }
  if (kor::PluginLister::numberOfPlugins() == 0)
    throw Failure(EXIT_UNAVAILABLE,
                  "no plug-in could be loaded from " +
                      (folders.empty() ? std::string("any folder") : join(folders, ", ")) +
                      "; name a folder of plug-ins with --plugin-dir DIR or "
                      "KORVANE_PLUGIN_PATH");
}

} // namespace korvane::cli
