// The nodes a grouping run leaves out: those the file gave no value for the grouping property.
//
// A file that gives a node no value (and declares no default) has said nothing about it; grouping
// such nodes under the type's default text ("", 0, false) would join them to each other and to the
// nodes that really hold that text: links the data never made. So a run groups the nodes that hold
// a value, through a subgraph of them that the algorithm runs on; what it creates there (its label
// property) is then lifted to the root, where writers look. `--include-missing` groups them all.
// Whatever property parameter names the grouping property, the rule is the same; the algorithm
// is not told.
//
// The command line and the Python module both run this way.
//
// Cost: one pass over the nodes and a bit per node; lifting copies the lifted properties' values
// of the subgraph's elements once.
#ifndef KORVANE_FORMATS_MISSINGVALUES_H
#define KORVANE_FORMATS_MISSINGVALUES_H

#include "formats/Document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct ValuedNodes {
  std::vector<kor::node> nodes; // in id order
  std::uint64_t missing = 0;    // nodes left out
  bool edgesOnly = false;       // the file declares the property for edges only: no node has one
};

/// The nodes of document that hold a value of property: the file gave one, or a default covers
/// them, or they hold one of their own. A property the file declares for edges only gives none
/// (and edgesOnly).
ValuedNodes nodesWithAValue(const Document& document, const kor::PropertyInterface& property);

/// The names of the properties that may hold node values, comma-separated, or "none".
std::string nodePropertyList(const Document& document);

/// A new subgraph of graph (owned by it) holding nodes.
kor::Graph* subgraphOf(kor::Graph& graph, const std::vector<kor::node>& nodes);

/// Moves each property that was created on subgraph to its root (unless the root has one of that
/// name): a property of the same type there, with the subgraph's values and defaults.
void liftLocalProperties(kor::Graph& subgraph);

} // namespace korvane

#endif
