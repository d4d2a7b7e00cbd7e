#include "cli/EdgeGuard.h"

#include "cli/ExitCode.h"
#include "host/Graph.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace korvane::cli {

GroupCount countGroups(const kor::Graph& graph, const kor::PropertyInterface& property) {
  std::unordered_map<std::string, std::uint64_t> sizes;
  GroupCount count;
  std::unique_ptr<kor::Iterator<kor::node>> nodes(graph.getNodes());
  while (nodes->hasNext()) {
    const std::uint64_t before = sizes[property.getNodeStringValue(nodes->next())]++;
    // The k-th node of a group pairs with the k-1 before it.
    count.pairs += before;
    if (before + 1 > count.largest)
      count.largest = before + 1;
    ++count.nodes;
  }
  count.groups = sizes.size();
  return count;
}

void checkEdgeLimit(const GroupCount& count, std::uint64_t existingEdges, std::uint64_t maxEdges,
                    const char* propertyName) {
  const std::string by = std::string(" (grouping by \"") + propertyName + "\", " +
                         std::to_string(count.groups) + " groups, the largest of " +
                         std::to_string(count.largest) + " nodes)";
  if (count.pairs > maxEdges)
    throw Failure(EXIT_RUN_FAILED, "the run would add " + std::to_string(count.pairs) + " edges" +
                                       by + ", more than the limit of " + std::to_string(maxEdges) +
                                       "; raise it with --max-edges N; nothing written");
  // Edge ids are 32-bit and the all-ones id marks an invalid edge.
  const std::uint64_t idLimit = 4294967295ULL;
  if (existingEdges + count.pairs >= idLimit)
    throw Failure(EXIT_RUN_FAILED, "the run would add " + std::to_string(count.pairs) + " edges" +
                                       by + " to " + std::to_string(existingEdges) +
                                       ", more than a graph can hold (" +
                                       std::to_string(idLimit - 1) + "); nothing written");
}

} // namespace korvane::cli
