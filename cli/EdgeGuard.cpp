#include "cli/EdgeGuard.h"

#include "cli/ExitCode.h"
#include "cli/TextTally.h"
#include "host/Graph.h"
#include "host/Grouping.h"
#include "property/StringProperty.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

namespace korvane::cli {

namespace {

/// What one share of the texts adds up to.
struct Share {
  std::uint64_t groups = 0;
  std::uint64_t largest = 0;
  std::uint64_t edges = 0;
};

void addEdges(std::uint64_t& edges, std::uint64_t added) {
  edges = added > UINT64_MAX - edges ? UINT64_MAX : edges + added;
}

// Share `share` of `shares`: the texts whose hash falls to it, counted in a table of its
// own. Every text of a group falls to one share, so the shares' groups simply add up. Share 0 runs
// on the calling thread and reports the progress.
Share countShare(const std::vector<kor::node>& nodes, const kor::StringProperty& strings,
                 const kor::GroupingAlgorithm& algorithm, std::size_t share, std::size_t shares,
                 detail::ProgressMeter* meter) {
  TextTally sizes;
  Share result;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (meter)
      meter->at(i);
    const std::string& text = strings.kor::StringProperty::getNodeValue(nodes[i]);
    // The share goes by the hash's low bits; the table's slots by its high half.
    const std::uint64_t hash = sizes.hash(text);
    if (hash % shares != share)
      continue;
    const std::uint64_t before = sizes.add(text, hash);
    result.largest = std::max<std::uint64_t>(result.largest, before + 1);
  }
  result.groups = sizes.distinct();
  sizes.forEachCount(
      [&](std::uint64_t size) { addEdges(result.edges, algorithm.edgesAddedToGroup(size)); });
  return result;
}

// The count over the framework's own string property on several threads: each reads every text
// in place (reading changes nothing in the property) and counts its share of them.
GroupCount countInShares(const kor::Graph& graph, const kor::StringProperty& strings,
                         const kor::GroupingAlgorithm& algorithm, detail::ProgressMeter& meter,
                         unsigned int threads) {
  std::vector<kor::node> nodes;
  nodes.reserve(graph.numberOfNodes());
  std::unique_ptr<kor::Iterator<kor::node>> it(graph.getNodes());
  while (it->hasNext())
    nodes.push_back(it->next());
  std::vector<Share> shares(threads);
  std::vector<std::exception_ptr> failures(threads);
  std::vector<std::thread> pool;
  for (std::size_t s = 1; s < threads; ++s)
    pool.emplace_back([&, s] {
      try {
        shares[s] = countShare(nodes, strings, algorithm, s, threads, nullptr);
      } catch (...) {
        failures[s] = std::current_exception();
      }
    });
  try {
    shares[0] = countShare(nodes, strings, algorithm, 0, threads, &meter);
  } catch (...) {
    failures[0] = std::current_exception();
  }
  for (std::thread& t : pool)
    t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure)
      std::rethrow_exception(failure);
  GroupCount count;
  count.nodes = nodes.size();
  for (const Share& share : shares) {
    count.groups += share.groups;
    count.largest = std::max(count.largest, share.largest);
    addEdges(count.edges, share.edges);
  }
  return count;
}

} // namespace

GroupCount countGroups(const kor::Graph& graph, const kor::PropertyInterface& property,
                       const kor::GroupingAlgorithm& algorithm, const ProgressReport& progress,
                       unsigned int threads) {
  TextTally sizes;
  GroupCount count;
  detail::ProgressMeter meter(progress, graph.numberOfNodes(), 65536);
  // The framework's own string property hands out its stored texts by reference, and its exact
  // class known, through a direct call: no copy and no virtual call per node.
  // Any other property (a subclass may override getNodeStringValue) gives its text as a copy.
  const kor::StringProperty* strings = typeid(property) == typeid(kor::StringProperty)
                                           ? static_cast<const kor::StringProperty*>(&property)
                                           : nullptr;
  // Small graphs are counted faster than threads start.
  if (strings && threads > 1 && graph.numberOfNodes() >= (1u << 16)) {
    count = countInShares(graph, *strings, algorithm, meter, threads);
    meter.finish();
    return count;
  }
  std::unique_ptr<kor::Iterator<kor::node>> nodes(graph.getNodes());
  auto counted = [&](std::uint64_t before) {
    if (before + 1 > count.largest)
      count.largest = before + 1;
  };
  if (strings) {
    // A text is counted `ahead` nodes after its slot in the table was asked for: the lookups of a
    // large table then seldom wait for memory. The texts are read in place, unchanged meanwhile.
    constexpr std::size_t ahead = 16;
    std::string_view texts[ahead];
    std::uint64_t hashes[ahead];
    for (; nodes->hasNext(); ++count.nodes) {
      const kor::node n = nodes->next();
      meter.at(count.nodes);
      const std::size_t k = count.nodes % ahead;
      if (count.nodes >= ahead)
        counted(sizes.add(texts[k], hashes[k]));
      texts[k] = strings->kor::StringProperty::getNodeValue(n);
      hashes[k] = sizes.hash(texts[k]);
      sizes.prefetch(hashes[k]);
    }
    for (std::uint64_t i = count.nodes > ahead ? count.nodes - ahead : 0; i < count.nodes; ++i)
      counted(sizes.add(texts[i % ahead], hashes[i % ahead]));
  } else {
    for (; nodes->hasNext(); ++count.nodes) {
      const kor::node n = nodes->next();
      meter.at(count.nodes);
      counted(sizes.add(property.getNodeStringValue(n)));
    }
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
