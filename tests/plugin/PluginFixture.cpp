/*
 * The static handle in libraryHandle() is initialised once: it counts the registry, loads the
 * library, then looks up the handle. The other helpers call it first, so pluginsBeforeLoad() reads
 * a count that has been taken and makeTwinlink() finds the plug-in registered. runTwinlink() keeps
 * its context on the stack until run() returns.
 */
#include "PluginFixture.h"

#include "host/PluginLister.h"
#include "host/Streams.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace testing_twinlink {

namespace {
std::size_t countBeforeLoad = 0;
}

std::size_t pluginsBeforeLoad() {
  libraryHandle();
  return countBeforeLoad;
}

void* libraryHandle() {
  static void* handle = [] {
    countBeforeLoad = kor::PluginLister::numberOfPlugins();
    std::string message;
    if (!kor::loadPluginLibrary(TWINLINK_LIBRARY, message))
      ADD_FAILURE() << "cannot load " << TWINLINK_LIBRARY << ": " << message;
    // RTLD_NOLOAD finds a library already in the process and loads nothing itself.
    return dlopen(TWINLINK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  }();
  return handle;
}

std::unique_ptr<kor::Algorithm> makeTwinlink(kor::PluginContext* context) {
  libraryHandle();
  kor::Plugin* plugin = kor::PluginLister::getPluginObject("Twinlink", context);
  // The cast also gives null for a null plugin, and deleting null does nothing.
  auto* algorithm = dynamic_cast<kor::Algorithm*>(plugin);
  if (algorithm == nullptr)
    delete plugin;
  return std::unique_ptr<kor::Algorithm>(algorithm);
}

bool runTwinlink(kor::Graph* graph, kor::DataSet* dataSet, kor::PluginProgress* progress) {
  kor::AlgorithmContext context(graph, dataSet, progress);
  std::unique_ptr<kor::Algorithm> twinlink = makeTwinlink(&context);
  return twinlink->run();
}

ErrorCapture::ErrorCapture() {
  kor::setErrorStream(&captured);
}
ErrorCapture::~ErrorCapture() {
  kor::setErrorStream(nullptr);
}

} // namespace testing_twinlink
