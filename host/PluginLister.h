// The registry of plug-ins, and the loading of plug-in libraries.
//
// A factory registers itself once, from the global object that a plug-in library constructs when it
// is loaded. The registry keeps the factory (not owned: it lives in the library) and a reference
// object built with no context, from which hosts read identity and parameters. Plug-in names are
// unique: a second factory under a name already registered is refused with a warning. A factory
// that is destroyed withdraws itself (FactoryInterface's destructor calls `unregisterPlugin`), so a
// library that is unloaded (dlclose) takes its factories out of the registry with it, and the
// registry never calls into a library that is gone. Plug-in objects a factory created must be
// deleted before their library is unloaded; the registry's own reference objects go with the
// factory.
//
// Not thread-safe: load and register from one thread.
#ifndef KORVANE_HOST_PLUGINLISTER_H
#define KORVANE_HOST_PLUGINLISTER_H

#include "host/Export.h"
#include "host/Plugin.h"

#include <memory>
#include <string>
#include <vector>

namespace kor {

class KOR_API PluginLister {
public:
  /// Called by a plug-in library's global factory at load.
  static void registerPlugin(FactoryInterface* factory);
  /// Withdraws factory (and the reference object built from it), when it is registered; called
  /// by FactoryInterface's destructor. A refused factory withdraws nothing.
  static void unregisterPlugin(FactoryInterface* factory);

  /// The names of the registered plug-ins, in registration order.
  static std::vector<std::string> availablePlugins();
  static bool pluginExists(const std::string& name);
  /// The number of factories that registered successfully.
  static std::size_t numberOfPlugins();
  /// The reference object of that plug-in (identity, parameters), or nullptr; owned by the
  /// registry.
  static const Plugin* pluginInformation(const std::string& name);
  /// The factory registered under that name, or nullptr.
  static FactoryInterface* factory(const std::string& name);
  /// A new object of that plug-in built from context; nullptr for an unknown name. The caller
  /// owns it.
  static Plugin* getPluginObject(const std::string& name, PluginContext* context);
};

/// Loads one plug-in library; the factories it holds register as it loads. On failure answers
/// false and puts the loader's message in `message`.
KOR_API bool loadPluginLibrary(const std::string& file, std::string& message);

struct PluginLoadFailure {
  std::string file;
  std::string message;
};

/// The folders of a colon-separated search path such as KORVANE_PLUGIN_PATH, in order; empty
/// entries are skipped (a loader would read them as the current folder). Null gives none.
KOR_API std::vector<std::string> splitFolderList(const char* path);

/// Loads every shared library ("*.so", "*.so.*") of folder, in name order, and answers the ones
/// that failed. A folder that does not exist loads nothing and is not a failure.
KOR_API std::vector<PluginLoadFailure> loadPluginLibraries(const std::string& folder);

} // namespace kor

#endif
