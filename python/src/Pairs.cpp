#include "python/src/Pairs.h"

#include "host/Graph.h"
#include "property/StringProperty.h"
#include "python/src/Plugins.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace korvane::python {

namespace {

const char* const algorithmName = "Twinlink";
// The scratch graph's names: the grouped property, and the plug-in's label property.
const char* const valueName = "value";
const char* const labelName = "addEdgeProperty";

/// The grouped property of the scratch graph: each node's text read where the column keeps it,
/// so that the rows' texts are not copied into a property first. It stores nothing of its own;
/// only its texts are read (the run reads nothing else of the property it groups by).
class ColumnTexts : public kor::StringProperty {
public:
  ColumnTexts(kor::Graph* graph, const TextColumn& column, const std::vector<std::int64_t>& rowOf)
      : kor::StringProperty(graph, valueName), column(column), rowOf(rowOf) {}

  std::string getNodeStringValue(const kor::node n) const override {
    const std::size_t row = rowOf.empty() ? n.id : static_cast<std::size_t>(rowOf[n.id]);
    return column.present[row] ? std::string(column.text(row)) : std::string();
  }

private:
  const TextColumn& column;
  const std::vector<std::int64_t>& rowOf;
};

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

  // Graph node i stands for row rowOf[i], or for row i when no row is left out (rowOf empty).
  std::vector<std::int64_t> rowOf;
  kor::Graph graph;
  const bool allRows = includeMissing || std::find(column.present.begin(), column.present.end(),
                                                   std::uint8_t(0)) == column.present.end();
  if (!allRows)
    rowOf.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    if (!allRows && !column.present[row])
      continue;
    graph.addNode();
    if (!allRows)
      rowOf.push_back(static_cast<std::int64_t>(row));
  }
  auto* values = new ColumnTexts(&graph, column, rowOf);
  graph.addLocalProperty(valueName, values);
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
  // Left uninitialised: every slot is written below, and zeroing first would double the writes.
  out.rows.reset(new std::int64_t[2 * count]);
  std::int64_t* const sources = out.rows.get();
  std::int64_t* const targets = sources + count;
  for (std::size_t i = 0; i < count; ++i) {
    const kor::edge e(static_cast<unsigned int>(i));
    const unsigned int s = graph.source(e).id;
    const unsigned int t = graph.target(e).id;
    sources[i] = allRows ? static_cast<std::int64_t>(s) : rowOf[s];
    targets[i] = allRows ? static_cast<std::int64_t>(t) : rowOf[t];
  }
  return run;
}

} // namespace korvane::python
