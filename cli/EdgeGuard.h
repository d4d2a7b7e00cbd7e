// What a grouping algorithm's run would add, counted before it runs.
//
// An algorithm that groups nodes by the text of a property (kor::GroupingAlgorithm,
// host/Grouping.h) says which property and how many edges it adds to a group of k nodes (Twinlink:
// k(k-1)/2, so one large group can ask for more edges than memory holds). `countGroups` does the
// same grouping (the same texts, `getNodeStringValue`, over the same nodes) without adding
// anything, so the host can refuse a run above a limit and report the groups afterwards.
//
// Cost: one lookup in a flat table per node (see TextTally.h), no allocation per node; the texts of
// a `kor::StringProperty` are read in place, those of other properties converted one at a time.
// Memory: about 40 bytes plus the length of each distinct text; counted on several threads, 16
// bytes more per node while it counts.
#ifndef KORVANE_CLI_EDGEGUARD_H
#define KORVANE_CLI_EDGEGUARD_H

#include "formats/Progress.h"

#include <cstdint>

namespace kor {
class Graph;
class GroupingAlgorithm;
class PropertyInterface;
} // namespace kor

namespace korvane::cli {

struct GroupCount {
  std::uint64_t nodes = 0;
  std::uint64_t groups = 0;  // distinct texts, singletons included
  std::uint64_t largest = 0; // nodes in the largest group
  std::uint64_t edges = 0;   // the edges a run adds: the algorithm's count summed over the groups
};

/// The groups of graph's nodes by the texts of property, and the edges algorithm says it adds to
/// them (the sum stops at the largest 64-bit number). progress, when given, hears of the nodes
/// counted of the graph's nodes. With threads > 1 the texts of the framework's own string property
/// are counted in that many shares at once, 256 at most (by the hash of each text, each share in a
/// table of its own); the count is the same.
GroupCount countGroups(const kor::Graph& graph, const kor::PropertyInterface& property,
                       const kor::GroupingAlgorithm& algorithm,
                       const ProgressReport& progress = ProgressReport(), unsigned int threads = 1);

/// Throws Failure (exit 1) when the run would add more than maxEdges edges, or more than the
/// graph's 32-bit edge ids can number; the message says how many and how to raise the limit.
void checkEdgeLimit(const GroupCount& count, std::uint64_t existingEdges, std::uint64_t maxEdges,
                    const char* propertyName);

} // namespace korvane::cli

#endif
