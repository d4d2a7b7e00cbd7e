// Loads the Twinlink library once per test process, the way a host does, and builds runs of it.
#ifndef KORVANE_TESTS_PLUGIN_PLUGINFIXTURE_H
#define KORVANE_TESTS_PLUGIN_PLUGINFIXTURE_H

#include "host/DataSet.h"
#include "host/Graph.h"
#include "host/Plugin.h"
#include "host/PluginProgress.h"

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testing_twinlink {

/// Loads the library on first use and answers its dlopen handle (RTLD_NOLOAD), never null.
void* libraryHandle();
/// How many plug-ins the registry held just before the library was loaded.
std::size_t pluginsBeforeLoad();

/// A new Twinlink object built from context.
std::unique_ptr<kor::Algorithm> makeTwinlink(kor::PluginContext* context);

/// Records what a run reports, and turns the state at a chosen report.
class RecordingProgress : public kor::SimplePluginProgress {
public:
  std::vector<std::pair<int, int>> reports;
  std::vector<std::string> comments;
  kor::ProgressState turnTo = kor::KOR_CONTINUE; // state to take ...
  std::size_t atReport = 0;                      // ... at this report (1 = the first)

protected:
  void showProgress(int step, int max) override {
    reports.emplace_back(step, max);
    if (turnTo == kor::KOR_CANCEL && reports.size() == atReport)
      cancel();
    if (turnTo == kor::KOR_STOP && reports.size() == atReport)
      stop();
  }
  void showComment(const std::string& comment) override { comments.push_back(comment); }
};

/// Runs Twinlink on graph with the given data set (may be null) and reporter (may be null).
bool runTwinlink(kor::Graph* graph, kor::DataSet* dataSet, kor::PluginProgress* progress);

/// Captures kor::error() for its lifetime.
class ErrorCapture {
public:
  ErrorCapture();
  ~ErrorCapture();
  std::string text() const { return captured.str(); }

private:
  std::ostringstream captured;
};

} // namespace testing_twinlink

#endif
