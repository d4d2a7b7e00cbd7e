// Nested graphs of a document (internal to formats/): building them while reading, and walking
// them while writing. Any format that nests graphs (GraphML's <graph> in a <node>, GEXF's nested
// <nodes>) uses these, so that one document model serves them all (see Document.h).
//
// `HierarchyBuilder` is the readers' side. `open` makes a nested graph a subgraph of the graph it
// stands in; `addNode` adds a new node there (and so to every ancestor, the root included);
// `placeEdge` records an edge the reader has added to the root where the file declared it and adds
// it to the innermost graph, from there outwards, that holds both of its ends. A document that
// never opens a nested graph stays as it was: nothing is recorded per element, so a flat file costs
// nothing more. The builder refers to the document, which must outlive it.
//
// `HierarchyLayout` is the writers' side: for each graph (0 the root, i + 1 nestedGraphs[i]) the
// nodes and edges declared in it in id order, and the graph each node holds. Elements added after
// reading belong to the root. Building it costs one pass over the elements and four bytes each; a
// flat document builds nothing (`nested()` is false).
//
// Bounds: at most `MAX_NESTED_GRAPHS` nested graphs and `MAX_NESTING` levels. A subgraph keeps one
// bit per node id up to its highest, and a new node costs one step per enclosing level: without a
// bound, a small file of many or deep nestings would cost memory or time far beyond its size.
#ifndef KORVANE_FORMATS_HIERARCHY_H
#define KORVANE_FORMATS_HIERARCHY_H

#include "formats/Document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {
namespace detail {

constexpr std::size_t MAX_NESTED_GRAPHS = 16384;
constexpr std::size_t MAX_NESTING = 100;

class HierarchyBuilder {
public:
  explicit HierarchyBuilder(Document& doc) : doc(doc) {}

  /// A new nested graph in graph `parent`, held by node owner; its index (i + 1). Throws
  /// std::length_error past the bounds (the reader turns it into a FormatError).
  std::uint32_t open(std::uint32_t parent, unsigned int owner, std::string id,
                     std::string edgeDefault);
  /// A new node declared in graph `in`.
  kor::node addNode(std::uint32_t in);
  /// Moves node n, made before (a node of the root so far), into graph `in` and its ancestors.
  void placeNode(std::uint32_t in, kor::node n);
  /// Records that edge e, already in the root, was declared in graph `in`.
  void placeEdge(std::uint32_t in, kor::edge e);
  /// The nesting depth of graph g (0 for the root).
  std::size_t depth(std::uint32_t g) const;

private:
  kor::Graph& graphOf(std::uint32_t g) {
    return g == 0 ? *doc.graph : *doc.nestedGraphs[g - 1].graph;
  }
  Document& doc;
};

/// The edgedefault graph g (i + 1 for nestedGraphs[i]) has, its own or inherited from the graph it
/// stands in, up to the document's.
std::string effectiveEdgeDefault(const Document& doc, std::uint32_t g);

class HierarchyLayout {
public:
  explicit HierarchyLayout(const Document& doc);
  bool nested() const { return !nodes.empty(); }
  std::size_t graphs() const { return nodes.size(); }
  const std::vector<unsigned int>& nodesOf(std::uint32_t g) const { return nodes[g]; }
  const std::vector<unsigned int>& edgesOf(std::uint32_t g) const { return edges[g]; }
  /// The nested graphs node n holds, in file order.
  const std::vector<std::uint32_t>& heldBy(unsigned int n) const;

private:
  std::vector<std::vector<unsigned int>> nodes; // index = graph
  std::vector<std::vector<unsigned int>> edges;
  std::vector<std::vector<std::uint32_t>> held; // index = node id
  std::vector<std::uint32_t> none;
};

} // namespace detail
} // namespace korvane

#endif
