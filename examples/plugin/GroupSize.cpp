// GroupSize: writes into each node the size of its group.
//
// Nodes are grouped as Twinlink groups them (host/Grouping.h): by the text of their value in the
// property "Property", by default the graph's "viewMetric". The run writes each node's group size
// into the integer property named by "Result" (by default "groupSize"; created when missing), so
// that a graph can be filtered on it before nodes are linked: a node in a group of k gains k - 1
// edges from Twinlink. It adds no edge and changes nothing else.
//
// A run without a property to group by, or with a "Result" that names a property of another type
// than integer, says why to the progress reporter (and kor::error()), answers false and leaves the
// graph as it was. Cancelling during the count answers false, stopping true, both with the graph
// unchanged.
//
// Cost: one pass over the nodes to count (one slot of the host's text index and one copy per
// distinct text, 8 bytes per node), one to write. Ownership: the host owns the object, the graph
// and the reporter.

#include "host/DataSet.h"
#include "host/Graph.h"
#include "host/Grouping.h"
#include "host/PluginLister.h"
#include "host/PluginProgress.h"
#include "host/Streams.h"
#include "host/TextHashTable.h"
#include "host/ValueProperty.h"
#include "host/Version.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class GroupSize : public kor::Algorithm, public kor::GroupingAlgorithm {
public:
  explicit GroupSize(const kor::PluginContext* context) : kor::Algorithm(context) {
    addInParameter<kor::PropertyInterface*>(
        "Property", "<p>The node property whose equal values make a group.</p>", "viewMetric");
    addInParameter<std::string>(
        "Result", "<p>The integer node property that receives each node's group size.</p>",
        "groupSize");
  }

  std::string name() const override { return "GroupSize"; }
  std::string group() const override { return "Measure"; }
  std::string author() const override { return "The Twinlink developers"; }
  std::string date() const override { return "22/12/26"; }
  std::string info() const override {
    return "Writes into each node the number of nodes sharing its value.";
  }
  std::string release() const override { return "1.0"; }
  std::string korvaneRelease() const override { return kor::korvaneRelease; }

  kor::PropertyInterface* groupingProperty() const override {
    return graph != nullptr ? kor::groupingProperty(graph, dataSet) : nullptr;
  }
  std::uint64_t edgesAddedToGroup(std::uint64_t) const override { return 0; }

  bool run() override {
    kor::PropertyInterface* property = groupingProperty();
    if (property == nullptr)
      return fail("no property to group the nodes by: the parameter \"Property\" names none and "
                  "the graph has no \"viewMetric\" property; pass a node property as "
                  "\"Property\"");
    std::string resultName = "groupSize";
    if (dataSet != nullptr)
      dataSet->get<std::string>("Result", resultName);
    kor::PropertyInterface* existing = graph->getProperty(resultName);
    if (existing != nullptr && dynamic_cast<kor::IntegerProperty*>(existing) == nullptr)
      return fail("the graph's property \"" + resultName + "\" holds values of type \"" +
                  existing->getTypename() + "\", not integers; name another with -p Result=NAME");

    // Count first, and write only once the count is complete, so that an early end leaves the
    // graph as it was. The host's text index files each distinct text once (it keeps no copy:
    // `texts` does).
    kor::TextIndex index;
    std::vector<std::string> texts;
    std::vector<std::uint64_t> sizes;
    std::vector<std::pair<kor::node, std::uint32_t>> groupOf;
    const auto textOf = [&texts](std::uint32_t group) { return std::string_view(texts[group]); };
    std::unique_ptr<kor::Iterator<kor::node>> it(graph->getNodes());
    const int total = static_cast<int>(graph->numberOfNodes());
    if (pluginProgress != nullptr)
      pluginProgress->setComment("Counting groups...");
    for (int step = 1; it->hasNext(); ++step) {
      const kor::node n = it->next();
      std::string text = property->getNodeStringValue(n);
      const auto next = static_cast<std::uint32_t>(texts.size());
      const std::uint32_t group = index.findOrInsert(text, index.hash(text), next, textOf);
      if (group == next) {
        texts.push_back(std::move(text));
        sizes.push_back(0);
      }
      ++sizes[group];
      groupOf.emplace_back(n, group);
      if (pluginProgress != nullptr && step % 1024 == 0 &&
          pluginProgress->progress(step, total) != kor::KOR_CONTINUE)
        return pluginProgress->state() != kor::KOR_CANCEL;
    }

    kor::IntegerProperty* result = graph->getProperty<kor::IntegerProperty>(resultName);
    for (const auto& [n, group] : groupOf)
      result->setNodeValue(n, static_cast<std::int64_t>(sizes[group]));
    return true;
  }

private:
  bool fail(const std::string& reason) const {
    kor::error() << "GroupSize: " << reason << std::endl;
    if (pluginProgress != nullptr)
      pluginProgress->setError(reason);
    return false;
  }
};

class GroupSizeFactory : public kor::FactoryInterface {
public:
  GroupSizeFactory() { kor::PluginLister::registerPlugin(this); }
  kor::Plugin* createPluginObject(kor::PluginContext* context) override {
    return new GroupSize(context);
  }
};

// The one visible symbol: the version script of korvane_add_plugin keeps names ending in
// FactoryInitializer and hides everything else.
extern "C" __attribute__((visibility("default"))) GroupSizeFactory GroupSizeFactoryInitializer;
GroupSizeFactory GroupSizeFactoryInitializer;
