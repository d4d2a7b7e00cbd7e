/*
 * Keeps the process-wide table of plug-in factories and fills it by loading shared libraries.
 * Loading a library runs its global constructors, which are expected to call registerPlugin;
 * lookups by name then search the table in registration order. Each entry pairs a factory it does
 * not own with a plug-in object it does own, built without a context and used to answer questions
 * about name and identity. The table has no lock of its own.
 */
#include "host/PluginLister.h"

#include "host/Streams.h"

#include <algorithm>
#include <dirent.h>
#include <dlfcn.h>

namespace kor {

namespace {

struct Entry {
  FactoryInterface* factory;
  std::unique_ptr<Plugin> info;
};

// Built on first use: plug-in libraries register while they load, possibly before this library's
// own globals would be. Never destroyed: a factory may withdraw itself from a static destructor
// that runs after this library's own.
std::vector<Entry>& registry() {
  static std::vector<Entry>* entries = new std::vector<Entry>();
  return *entries;
}

// The pointer refers into the registry's vector, so it holds only until the next registration or
// withdrawal.
const Entry* findEntry(const std::string& name) {
  for (const Entry& e : registry())
    if (e.info->name() == name)
      return &e;
  return nullptr;
}

// "*.so" or "*.so.*"; ".so" may also occur earlier in the name ("libx.solver.so").
bool isSharedLibraryName(const std::string& file) {
  const std::string suffix = ".so";
  bool endsWithSuffix = file.size() >= suffix.size() &&
                        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
  return endsWithSuffix || file.find(".so.") != std::string::npos;
}

} // namespace

void PluginLister::registerPlugin(FactoryInterface* factory) {
  if (factory == nullptr)
    return;
  // The name is known only from a plug-in object, so one is built first; it is deleted again on
  // return if the name is already taken.
  std::unique_ptr<Plugin> info(factory->createPluginObject(nullptr));
  if (!info) {
    warning() << "kor::PluginLister::registerPlugin: a factory built no plug-in; ignored"
              << std::endl;
    return;
  }
  if (findEntry(info->name()) != nullptr) {
    warning() << "kor::PluginLister::registerPlugin: a plug-in named \"" << info->name()
              << "\" is already registered; the new one is ignored" << std::endl;
    return;
  }
  registry().push_back({factory, std::move(info)});
}

void PluginLister::unregisterPlugin(FactoryInterface* factory) {
  std::vector<Entry>& entries = registry();
  // A factory whose registration was ignored matches no entry, so nothing is removed. For a match,
  // the info object is deleted too, which ends the life of pointers handed out by
  // pluginInformation.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [factory](const Entry& e) { return e.factory == factory; }),
                entries.end());
}

std::vector<std::string> PluginLister::availablePlugins() {
  std::vector<std::string> names;
  for (const Entry& e : registry())
    names.push_back(e.info->name());
  return names;
}

bool PluginLister::pluginExists(const std::string& name) {
  return findEntry(name) != nullptr;
}

std::size_t PluginLister::numberOfPlugins() {
  return registry().size();
}

const Plugin* PluginLister::pluginInformation(const std::string& name) {
  const Entry* e = findEntry(name);
  return e ? e->info.get() : nullptr;
}

FactoryInterface* PluginLister::factory(const std::string& name) {
  const Entry* e = findEntry(name);
  return e ? e->factory : nullptr;
}

Plugin* PluginLister::getPluginObject(const std::string& name, PluginContext* context) {
  const Entry* e = findEntry(name);
  return e ? e->factory->createPluginObject(context) : nullptr;
}

// The handle is not kept, so the library stays loaded for the rest of the process. The message is
// written only on failure.
bool loadPluginLibrary(const std::string& file, std::string& message) {
  // RTLD_LOCAL: one plug-in's symbols never resolve another's.
  if (dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr)
    return true;
  const char* text = dlerror();
  message = text ? text : "unknown loader error";
  return false;
}

std::vector<PluginLoadFailure> loadPluginLibraries(const std::string& folder) {
  std::vector<PluginLoadFailure> failures;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened gives an empty list, the same result as one where every library
  // loaded.
  if (dir == nullptr)
    return failures;
  std::vector<std::string> files;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    if (isSharedLibraryName(file))
      files.push_back(file);
  }
  closedir(dir);
  // readdir promises no order, and the first plug-in to register a name keeps it, so sorting makes
  // the winner the same on each run.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::string path = folder + "/" + file, message;
    if (!loadPluginLibrary(path, message))
      failures.push_back({path, message});
  }
  return failures;
}

std::vector<std::string> splitFolderList(const char* path) {
  std::vector<std::string> folders;
  if (path == nullptr)
    return folders;
  const std::string text = path;
  std::size_t start = 0;
  // For "a::b" the pieces start at 0, 2 and 3; the empty one at 2 is skipped, and start = 5 then
  // passes the size 4 and ends the loop.
  while (start <= text.size()) {
    const std::size_t colon = std::min(text.find(':', start), text.size());
    if (colon > start)
      folders.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  return folders;
}

} // namespace kor
