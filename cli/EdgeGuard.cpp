#include "cli/EdgeGuard.h"

#include "cli/ExitCode.h"
#include "cli/TextTally.h"
#include "formats/Threads.h"
#include "host/Graph.h"
#include "host/Grouping.h"
#include "property/StringProperty.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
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

// The count over the framework's own string property on several threads, in two passes. First
// each thread hashes the texts of a stretch of the nodes, in node order (read in place: reading
// changes nothing in the property), and files each text (where it lies, its hash) under its share,
// the hash's low bits. Then each thread counts one share, its texts from every stretch, in a table
// of its own (by the hash's high half): every text of a group falls to one share, so the shares'
// groups simply add up. Each text is hashed once, and the second pass reads its texts straight
// from where the first filed them. The calling thread takes the first stretch and the first share,
// and reports the progress, half for each pass.
GroupCount countInShares(const kor::Graph& graph, const kor::StringProperty& strings,
                         const kor::GroupingAlgorithm& algorithm, detail::ProgressMeter& meter,
                         unsigned int threads) {
  // The root's nodes are the ids from 0 on; a subgraph's are listed once.
  const bool root = graph.isRoot();
  std::vector<kor::node> listed;
  if (!root) {
    listed.reserve(graph.numberOfNodes());
    std::unique_ptr<kor::Iterator<kor::node>> it(graph.getNodes());
    while (it->hasNext())
      listed.push_back(it->next());
  }
  const std::size_t n = graph.numberOfNodes();
  // Each stretch keeps a place per share: their number grows as the square of the threads.
  const std::size_t shares = std::min<std::size_t>(threads, 256);
  auto stretchBegin = [&](std::size_t t) { return n / shares * t + std::min(t, n % shares); };
  auto textOf = [&](std::size_t i) -> const std::string& {
    const kor::node v = root ? kor::node(static_cast<unsigned int>(i)) : listed[i];
    return strings.kor::StringProperty::getNodeValue(v);
  };
  // A text and its hash; the texts stay where the property keeps them, unchanged meanwhile.
  struct Filed {
    std::uint64_t hash;
    const std::string* text;
  };
  // Each stretch's texts, share after share. Left as allocated: each stretch's thread is the first
  // to write its part.
  std::unique_ptr<Filed[]> filed(new Filed[n]);
  // Where share s of stretch t begins in filed; share `shares` is where the next stretch begins.
  std::vector<std::size_t> begins(shares * (shares + 1));
  auto begin = [&](std::size_t t, std::size_t s) -> std::size_t& {
    return begins[t * (shares + 1) + s];
  };
  const TextTally hasher;
  std::vector<Share> results(shares);

  auto file = [&](std::size_t t) {
    const std::size_t from = stretchBegin(t), to = stretchBegin(t + 1);
    std::vector<std::size_t> next(shares, 0);
    for (std::size_t i = from; i < to; ++i) {
      if (t == 0)
        meter.at((i - from) * shares / 2);
      const std::string& text = textOf(i);
      filed[i] = Filed{hasher.hash(text), &text};
      ++next[filed[i].hash % shares];
    }
    std::size_t at = from;
    for (std::size_t s = 0; s < shares; ++s) {
      begin(t, s) = at;
      at += std::exchange(next[s], at);
    }
    begin(t, shares) = to;
    // In place, share by share: each text swapped straight to where its share fills up.
    for (std::size_t s = 0; s < shares; ++s)
      while (next[s] < begin(t, s + 1)) {
        const std::size_t share = filed[next[s]].hash % shares;
        if (share == s)
          ++next[s];
        else
          std::swap(filed[next[s]], filed[next[share]++]);
      }
  };
  auto count = [&](std::size_t s) {
    // A text is counted `ahead` texts after its slot in the table and its bytes were asked for:
    // the lookups of a large table then seldom wait for memory.
    constexpr std::size_t ahead = 16;
    TextTally sizes;
    Share result; // kept here: the shares' results side by side would share cache lines
    auto add = [&](const Filed& f) {
      const std::uint64_t before = sizes.add(*f.text, f.hash);
      result.largest = std::max<std::uint64_t>(result.largest, before + 1);
    };
    std::size_t seen = 0;
    for (std::size_t t = 0; t < shares; ++t) {
      const std::size_t from = begin(t, s), to = begin(t, s + 1);
      for (std::size_t k = from; k < to; ++k) {
        if (s == 0)
          meter.at(n / 2 + (seen + k - from) * shares / 2);
        // The slot and the string a text lies in first, the bytes a longer one keeps elsewhere
        // once that string is there.
        if (k + ahead < to) {
          sizes.prefetch(filed[k + ahead].hash);
          __builtin_prefetch(filed[k + ahead].text);
        }
        if (k + ahead / 2 < to)
          __builtin_prefetch(filed[k + ahead / 2].text->data());
        add(filed[k]);
      }
      seen += to - from;
    }
    result.groups = sizes.distinct();
    sizes.forEachCount(
        [&](std::uint64_t size) { addEdges(result.edges, algorithm.edgesAddedToGroup(size)); });
    results[s] = result;
  };
  detail::onThreads(shares, file);
  detail::onThreads(shares, count);

  GroupCount total;
  total.nodes = n;
  for (const Share& share : results) {
    total.groups += share.groups;
    total.largest = std::max(total.largest, share.largest);
    addEdges(total.edges, share.edges);
  }
  return total;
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
