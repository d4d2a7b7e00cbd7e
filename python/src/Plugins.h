// The module's side of the plug-in registry: finding plug-in folders, loading them once, and
// running an algorithm on a graph.
//
// Folders, in loading order (the first plug-in registered under a name wins, as for the command
// line): each entry of KORVANE_PLUGIN_PATH (colon-separated), then the build's plug-in folder and
// the installed one, both found from the module file's own location. Loading happens once, at the
// first call that needs plug-ins; `loadFolder` adds a folder later. Libraries are never unloaded.
//
// Runs. `runAlgorithm` creates the plug-in object through the registry with an algorithm context,
// calls `check()` and `run()` and answers what happened, with the lines the plug-in wrote to
// `kor::error()` captured. The framework is used by one thread at a time: runs, loads and the
// capture of the error stream are serialised by one process-wide lock, which the caller must take
// without holding the GIL (see `FrameworkLock`).
#ifndef KORVANE_PYTHON_PLUGINS_H
#define KORVANE_PYTHON_PLUGINS_H

#include "formats/Document.h"
#include "host/DataSet.h"
#include "host/Plugin.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kor {
class Graph;
class PluginProgress;
} // namespace kor

namespace korvane::python {

/// Held while the framework works; take it only after releasing the GIL, so that a thread waiting
/// for it never blocks one that needs the GIL to report progress.
std::mutex& frameworkLock();

/// A library that failed to load: the file and the loader's message.
struct LoadFailure {
  std::string file;
  std::string message;
};

/// Loads the default folders the first time; answers the failures of that first load only.
std::vector<LoadFailure> ensureLoaded();
/// Loads every library of folder (also when the default folders are loaded already).
std::vector<LoadFailure> loadFolder(const std::string& folder);
/// The default folders, in loading order.
std::vector<std::string> defaultFolders();

/// The reference object of the named plug-in, or nullptr.
const kor::Plugin* findPlugin(const std::string& name);
/// The loaded plug-ins' names, comma-separated, or "none".
std::string pluginNameList();

struct RunResult {
  std::uint64_t leftOut = 0; // nodes without a value left out of the grouping
  bool started = false;      // check() let the run start
  bool succeeded = false;    // run() answered true
  std::string messages;      // what the plug-in wrote to kor::error(), its name prefix kept
  std::string reason;        // why it failed, as it told its progress reporter; may be empty
};

/// Runs the algorithm on graph with parameters and progress (which may be null). Takes the
/// framework lock itself; call without the GIL. Throws std::invalid_argument when the plug-in is
/// not an algorithm, or groups by a property the document declares for edges only.
///
/// With a document (whose graph is graph) and without includeMissing, an algorithm that groups
/// nodes by a property runs on the nodes that hold a value of it, as the command line runs it
/// (formats/MissingValues.h); the properties it creates are then lifted to the graph, and the
/// subgraph it ran on deleted.
RunResult runAlgorithm(const std::string& name, kor::Graph& graph, kor::DataSet& parameters,
                       kor::PluginProgress* progress, const Document* document = nullptr,
                       bool includeMissing = true);

/// The plug-in's message lines as one text: the "Name: " prefix dropped, lines joined by "; ".
std::string joinedMessage(const std::string& pluginName, const std::string& captured);
/// Why a run failed: the reason it gave its progress reporter, else its message lines.
std::string failureReason(const std::string& pluginName, const RunResult& result);

} // namespace korvane::python

#endif
