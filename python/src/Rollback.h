// Taking back what a run added to a graph, for a run interrupted after it changed the graph.
//
// The graph never deletes elements, so `dropAdditions` rebuilds it: the first `nodes` nodes and
// `edges` edges with their ends, the subgraph hierarchy restricted to them, every property that
// existed before with its defaults and the values of those elements, and the graph's attributes.
// Properties the run created are left out. It takes back what was added, not changes to the
// values of elements that were there before (a plug-in that makes those must look at its progress
// state before it does).
//
// Cost: a copy of the graph, paid only when a run is interrupted after changing it. Invalidates
// every pointer into the old graph.
#ifndef KORVANE_PYTHON_ROLLBACK_H
#define KORVANE_PYTHON_ROLLBACK_H

#include "formats/Document.h"

#include <string>
#include <vector>

namespace korvane::python {

/// What a graph held before a run.
struct GraphExtent {
  unsigned int nodes = 0;
  unsigned int edges = 0;
  std::vector<std::string> properties; // the root's own, in order

  static GraphExtent of(const kor::Graph& graph);
};

/// Brings doc back to before; does nothing when the run added nothing.
void dropAdditions(Document& doc, const GraphExtent& before);

} // namespace korvane::python

#endif
