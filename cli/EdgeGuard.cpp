#include "cli/EdgeGuard.h"

#include "cli/ExitCode.h"
#include "cli/TextTally.h"
#include "host/Graph.h"
#include "host/Grouping.h"
#include "property/StringProperty.h"

#include <fmt/core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

namespace korvane::cli {

GroupCount countGroups(const kor::Graph& graph, const kor::PropertyInterface& property,
                       const kor::GroupingAlgorithm& algorithm, const ProgressReport& progress) {
  TextTally sizes;
  GroupCount count;
  detail::ProgressMeter meter(progress, graph.numberOfNodes(), 65536);
  // The framework's own string property hands out its stored texts by reference: no copy per node.
  // Any other property (a subclass may override getNodeStringValue) gives its text as a copy.
  const kor::StringProperty* strings = typeid(property) == typeid(kor::StringProperty)
                                           ? static_cast<const kor::StringProperty*>(&property)
                                           : nullptr;
  std::unique_ptr<kor::Iterator<kor::node>> nodes(graph.getNodes());
  while (nodes->hasNext()) {
    const kor::node n = nodes->next();
    meter.at(count.nodes);
    const std::uint64_t before =
        strings ? sizes.add(strings->getNodeValue(n)) : sizes.add(property.getNodeStringValue(n));
    if (before + 1 > count.largest)
      count.largest = before + 1;
    ++count.nodes;
  }
  count.groups = sizes.distinct();
  sizes.forEachCount([&](std::uint64_t size) {
    const std::uint64_t added = algorithm.edgesAddedToGroup(size);
    count.edges = added > UINT64_MAX - count.edges ? UINT64_MAX : count.edges + added;
  });
  meter.finish();
  return count;
}

void checkEdgeLimit(const GroupCount& count, std::uint64_t existingEdges, std::uint64_t maxEdges,
                    const char* propertyName) {
  const std::string adding =
      fmt::format("the run would add {} edges (grouping by \"{}\", {} groups, "
                  "the largest of {} nodes)",
                  count.edges, propertyName, count.groups, count.largest);
  if (count.edges > maxEdges)
    throw Failure(EXIT_RUN_FAILED,
                  fmt::format("{}, more than the limit of {}; raise it with --max-edges N; "
                              "nothing written",
                              adding, maxEdges));
  // Edge ids are 32-bit and the all-ones id marks an invalid edge.
  const std::uint64_t idLimit = 4294967295ULL;
  if (existingEdges + count.edges >= idLimit)
    throw Failure(EXIT_RUN_FAILED,
                  fmt::format("{} to {}, more than a graph can hold ({}); nothing written", adding,
                              existingEdges, idLimit - 1));
}

} // namespace korvane::cli
