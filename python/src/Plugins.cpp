/*
 * Loads plug-in libraries into the framework's process-wide registry, runs one named algorithm on
 * a graph and turns what it printed or reported into a RunResult. Plug-ins must have been loaded
 * beforehand, because a run looks its name up in the registry and loads nothing itself. Loads and
 * runs share one lock, which guards the loaded flag and the redirected error stream. When a run
 * fails, its result is turned into a single line of text for the caller.
 */
#include "python/src/Plugins.h"

#include "formats/MissingValues.h"
#include "host/Graph.h"
#include "host/Grouping.h"
#include "host/PluginLister.h"
#include "host/Streams.h"

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace korvane::python {

namespace {

// Guarded by frameworkLock(); read and set only in ensureLoaded.
bool defaultsLoaded = false;

// "/a/b.so" gives "/a", "/b.so" gives "/", and a bare "b.so" gives ".".
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// The folder of the file this function is compiled into: the module's own library.
std::string moduleFolder() {
  // An empty answer makes defaultFolders leave out the two folders that are relative to the
  // module.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  return parentOf(info.dli_fname);
}

// Expects the caller to hold frameworkLock(). It takes no lock itself, since the mutex is not
// recursive and both callers have locked it already.
std::vector<LoadFailure> load(const std::string& folder) {
  std::vector<LoadFailure> failures;
  for (const kor::PluginLoadFailure& failure : kor::loadPluginLibraries(folder)) {
    // The 2 counts the ": " after the name: for file "a.so", the message "a.so: cannot open"
    // becomes "cannot open".
    std::string message = failure.message;
    // The loader's message usually starts with the file name; say it once.
    if (message.compare(0, failure.file.size() + 2, failure.file + ": ") == 0)
      message.erase(0, failure.file.size() + 2);
    failures.push_back({failure.file, message});
  }
  return failures;
}

/// Restores the framework's error stream however the run ends.
class ErrorCapture {
public:
  // The stream must outlive this object, as the framework keeps a pointer to it until the
  // destructor resets it.
  explicit ErrorCapture(std::ostream& stream) { kor::setErrorStream(&stream); }
  ~ErrorCapture() { kor::setErrorStream(nullptr); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
};

} // namespace

std::mutex& frameworkLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string> defaultFolders() {
  std::vector<std::string> folders = kor::splitFolderList(std::getenv("KORVANE_PLUGIN_PATH"));
  const std::string here = moduleFolder();
  if (!here.empty()) {
    // These come after the entries of the environment variable, so a plug-in named there wins over
    // one of the same name from the build.
    folders.push_back(here + "/" KORVANE_MODULE_TO_BUILD_PLUGINS);
    folders.push_back(here + "/" KORVANE_MODULE_TO_INSTALLED_PLUGINS);
  }
  return folders;
}

std::vector<LoadFailure> ensureLoaded() {
  std::lock_guard<std::mutex> guard(frameworkLock());
  if (defaultsLoaded)
    return {};
  // Set before loading, so a folder that fails is not tried again by later calls; they get an
  // empty list.
  defaultsLoaded = true;
  std::vector<LoadFailure> failures;
  for (const std::string& folder : defaultFolders())
    for (LoadFailure& failure : load(folder))
      failures.push_back(std::move(failure));
  return failures;
}

std::vector<LoadFailure> loadFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(frameworkLock());
  return load(folder);
}

const kor::Plugin* findPlugin(const std::string& name) {
  return kor::PluginLister::pluginInformation(name);
}

std::string pluginNameList() {
  std::string text;
  for (const std::string& name : kor::PluginLister::availablePlugins())
    text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

RunResult runAlgorithm(const std::string& name, kor::Graph& graph, kor::DataSet& parameters,
                       kor::PluginProgress* progress, const Document* document,
                       bool includeMissing) {
  // Held until the function returns, so no other run or load can replace the error stream
  // meanwhile.
  std::lock_guard<std::mutex> guard(frameworkLock());
  RunResult result;
  std::ostringstream captured;
  {
    // Declared first in the block and so destroyed last: text written while the plug-in object is
    // being destroyed is captured too.
    ErrorCapture capture(captured);
    kor::AlgorithmContext context(&graph, &parameters, progress);
    std::unique_ptr<kor::Plugin> plugin(kor::PluginLister::getPluginObject(name, &context));
    // A null plug-in casts to null as well, so both a missing object and one of another kind end
    // in the exception.
    auto* algorithm = dynamic_cast<kor::Algorithm*>(plugin.get());
    if (algorithm == nullptr)
      throw std::invalid_argument("plug-in " + name + " is not an algorithm");
    std::string reason;
    result.started = algorithm->check(reason);
    if (!result.started) {
      result.messages = reason;
      return result;
    }
    // Nodes without a value are left out of the grouping: the algorithm runs on the others.
    kor::Graph* subgraph = nullptr;
    std::optional<kor::AlgorithmContext> subgraphContext;
    const auto* grouping = dynamic_cast<const kor::GroupingAlgorithm*>(algorithm);
    if (document != nullptr && !includeMissing && grouping != nullptr)
      if (const kor::PropertyInterface* property = grouping->groupingProperty()) {
        const ValuedNodes valued = nodesWithAValue(*document, *property);
        if (valued.edgesOnly)
          throw std::invalid_argument("property \"" + property->getName() +
                                      "\" is declared for edges only and gives no node a value "
                                      "to group by; the node properties: " +
                                      nodePropertyList(*document));
        // When every node has a value, the object made above runs on the whole graph and no
        // subgraph is built.
        if (valued.missing > 0) {
          result.leftOut = valued.missing;
          subgraph = subgraphOf(graph, valued.nodes);
          subgraphContext.emplace(subgraph, &parameters, progress);
          // The first object was created with the whole graph's context, so a second one is made
          // for the subgraph and has to pass check() again. The reset destroys the first object,
          // after which grouping must not be used.
          plugin.reset(kor::PluginLister::getPluginObject(name, &*subgraphContext));
          algorithm = dynamic_cast<kor::Algorithm*>(plugin.get());
          result.started = algorithm != nullptr && algorithm->check(reason);
          if (!result.started) {
            // A refused start must not leave the temporary subgraph behind in the caller's graph.
            graph.delSubGraph(subgraph);
            result.messages = reason;
            return result;
          }
        }
      }
    result.succeeded = algorithm->run();
    if (!result.succeeded && progress != nullptr)
      result.reason = progress->getError();
    // The plug-in goes before the subgraph that its context points to is deleted.
    plugin.reset();
    if (subgraph != nullptr) {
      // Lifting has to precede the deletion, because the new properties belong to the subgraph.
      // After a failed run they are dropped with it.
      if (result.succeeded)
        liftLocalProperties(*subgraph);
      graph.delSubGraph(subgraph);
    }
  }
  result.messages = captured.str();
  return result;
}

// For "Twinlink", the lines "Twinlink: a" and "b" become "a; b".
std::string joinedMessage(const std::string& pluginName, const std::string& captured) {
  std::string message;
  for (std::string line : kor::messageLines(captured)) {
    if (line.compare(0, pluginName.size() + 2, pluginName + ": ") == 0)
      line.erase(0, pluginName.size() + 2);
    message += (message.empty() ? "" : "; ") + line;
  }
  return message;
}

} // namespace korvane::python

namespace korvane::python {

// The reason stays empty when check() refused the start or no progress was passed, and then the
// message lines are used.
std::string failureReason(const std::string& pluginName, const RunResult& result) {
  return result.reason.empty() ? joinedMessage(pluginName, result.messages) : result.reason;
}

} // namespace korvane::python
