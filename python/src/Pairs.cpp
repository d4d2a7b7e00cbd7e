#include "python/src/Pairs.h"

#include "host/Graph.h"
#include "property/StringProperty.h"
#include "python/src/Plugins.h"

#include <limits>
#include <stdexcept>

namespace korvane::python {

namespace {

const char* const algorithmName = "Twinlink";
// The scratch graph's names: the grouped property, and the plug-in's label property.
const char* const valueName = "value";
const char* const labelName = "addEdgeProperty";

} // namespace

PairsRun pairsOf(const TextColumn& column, bool includeMissing, kor::PluginProgress* progress,
                 PairPositions& out) {
  if (findPlugin(algorithmName) == nullptr)
    throw std::invalid_argument(
        std::string("the ") + algorithmName +
        " plug-in is not loaded (loaded: " + pluginNameList() +
        "); name its folder in KORVANE_PLUGIN_PATH or call korvane.load_plugins(folder)");
  const std::size_t rows = column.size();
  if (rows >= std::numeric_limits<unsigned int>::max())
    throw std::length_error("too many rows for one graph: " + std::to_string(rows));

  // Graph node i stands for row rowOf[i]; the graph's node order is the rows' order.
  std::vector<std::int64_t> rowOf;
  rowOf.reserve(rows);
  kor::Graph graph;
  auto* values = new kor::StringProperty(&graph, valueName);
  graph.addLocalProperty(valueName, values);
  std::string text;
  for (std::size_t row = 0; row < rows; ++row) {
    if (!column.present[row] && !includeMissing)
      continue;
    const kor::node n = graph.addNode();
    rowOf.push_back(static_cast<std::int64_t>(row));
    if (column.present[row]) {
      const std::string_view view = column.text(row);
      if (!view.empty()) {
        text.assign(view.data(), view.size());
        values->setNodeValue(n, text);
      }
    }
  }
  // Every label is the grouped property's name: as the default it costs nothing per pair.
  auto* labels = new kor::StringProperty(&graph, labelName);
  labels->setAllEdgeValue(valueName);
  graph.addLocalProperty(labelName, labels);

  kor::DataSet parameters;
  parameters.set<kor::PropertyInterface*>("Property", values);
  const RunResult result = runAlgorithm(algorithmName, graph, parameters, progress);
  PairsRun run;
  run.succeeded = result.started && result.succeeded;
  if (!run.succeeded) {
    run.message = failureReason(algorithmName, result);
    return run;
  }

  const std::size_t count = graph.numberOfEdges();
  out.count = count;
  out.rows.assign(2 * count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const kor::edge e(static_cast<unsigned int>(i));
    out.rows[i] = rowOf[graph.source(e).id];
    out.rows[count + i] = rowOf[graph.target(e).id];
  }
  return run;
}

} // namespace korvane::python
