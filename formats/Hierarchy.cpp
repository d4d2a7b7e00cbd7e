/*
 * Records the graph each node and edge is declared in, then inverts those records into lists per
 * graph. Both halves number graphs alike: 0 is the root and entry i of nestedGraphs is i + 1,
 * hence the g - 1 in lookups. While nestedGraphs is empty, addNode and placeEdge record nothing
 * and the layout stays empty.
 */
#include "formats/Hierarchy.h"

#include <stdexcept>

namespace korvane {
namespace detail {

std::uint32_t HierarchyBuilder::open(std::uint32_t parent, unsigned int owner, std::string id,
                                     std::string edgeDefault) {
  if (doc.nestedGraphs.size() >= MAX_NESTED_GRAPHS)
    throw std::length_error("more than " + std::to_string(MAX_NESTED_GRAPHS) + " nested graphs");
  // The parent must be 0 or a number returned earlier, as depth indexes nestedGraphs with it. A
  // parent at depth 99 gives level 100, which passes; one at 100 throws, before the document has
  // changed.
  if (depth(parent) + 1 > MAX_NESTING)
    throw std::length_error("graphs nested more than " + std::to_string(MAX_NESTING) +
                            " levels deep");
  if (doc.nestedGraphs.empty()) {
    // From the first nesting on, every element records where it was declared.
    doc.nodeGraph.assign(doc.graph->numberOfNodes(), 0);
    doc.edgeGraph.assign(doc.graph->numberOfEdges(), 0);
  }
  NestedGraph nested;
  // Must come before id is moved from below.
  nested.graph = graphOf(parent).addSubGraph(id);
  nested.parent = parent;
  nested.owner = owner;
  nested.id = std::move(id);
  nested.edgeDefault = std::move(edgeDefault);
  doc.nestedGraphs.push_back(std::move(nested));
  return static_cast<std::uint32_t>(doc.nestedGraphs.size());
}

std::size_t HierarchyBuilder::depth(std::uint32_t g) const {
  std::size_t levels = 0;
  for (; g != 0; g = doc.nestedGraphs[g - 1].parent)
    ++levels;
  return levels;
}

kor::node HierarchyBuilder::addNode(std::uint32_t in) {
  kor::node n = graphOf(in).addNode();
  if (!doc.nestedGraphs.empty()) {
    // Fills the gap left by nodes not recorded here: with 3 entries and a new id 5, entries 3 and
    // 4 become 0 (root) and entry 5 becomes in. This relies on ids growing, since a smaller id
    // would cut off later entries.
    doc.nodeGraph.resize(n.id, 0);
    doc.nodeGraph.push_back(in);
  }
  return n;
}

void HierarchyBuilder::placeNode(std::uint32_t in, kor::node n) {
  graphOf(in).addNode(n);
  if (doc.nodeGraph.size() <= n.id)
    doc.nodeGraph.resize(std::size_t(n.id) + 1, 0);
  doc.nodeGraph[n.id] = in;
}

void HierarchyBuilder::placeEdge(std::uint32_t in, kor::edge e) {
  if (doc.nestedGraphs.empty())
    return;
  doc.edgeGraph.resize(e.id, 0);
  doc.edgeGraph.push_back(in);
  const kor::node s = doc.graph->source(e), t = doc.graph->target(e);
  // The root is not tried, because it already has the edge. The edge may thus land further out
  // than edgeGraph says.
  for (std::uint32_t g = in; g != 0; g = doc.nestedGraphs[g - 1].parent) {
    kor::Graph& graph = graphOf(g);
    if (graph.contains(s) && graph.contains(t)) {
      graph.addEdge(e);
      return;
    }
  }
}

std::string effectiveEdgeDefault(const Document& doc, std::uint32_t g) {
  // An empty edgeDefault means unset, so the search moves on to the parent.
  for (; g != 0; g = doc.nestedGraphs[g - 1].parent)
    if (!doc.nestedGraphs[g - 1].edgeDefault.empty())
      return doc.nestedGraphs[g - 1].edgeDefault;
  return doc.directed ? "directed" : "undirected";
}

HierarchyLayout::HierarchyLayout(const Document& doc) {
  if (doc.nestedGraphs.empty())
    return;
  nodes.resize(doc.nestedGraphs.size() + 1);
  edges.resize(doc.nestedGraphs.size() + 1);
  const unsigned int nodeCount = doc.graph->numberOfNodes();
  const unsigned int edgeCount = doc.graph->numberOfEdges();
  held.resize(nodeCount);
  // Ids beyond the end of the record count as the root's.
  for (unsigned int n = 0; n < nodeCount; ++n)
    nodes[n < doc.nodeGraph.size() ? doc.nodeGraph[n] : 0].push_back(n);
  for (unsigned int e = 0; e < edgeCount; ++e)
    edges[e < doc.edgeGraph.size() ? doc.edgeGraph[e] : 0].push_back(e);
  // Ascending i keeps each node's list in opening order; an owner that is no node id is skipped.
  for (std::size_t i = 0; i < doc.nestedGraphs.size(); ++i)
    if (doc.nestedGraphs[i].owner < nodeCount)
      held[doc.nestedGraphs[i].owner].push_back(static_cast<std::uint32_t>(i + 1));
}

const std::vector<std::uint32_t>& HierarchyLayout::heldBy(unsigned int n) const {
  return n < held.size() ? held[n] : none;
}

} // namespace detail
} // namespace korvane
