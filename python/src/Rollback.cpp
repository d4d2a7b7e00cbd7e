/*
 * Undoes what a run added to a document's graph, by comparing the graph with a GraphExtent taken
 * before the run. New root properties are deleted in place; if the node or edge count differs too,
 * a new graph is filled from the old one and takes its place. Ids count up from 0, so an element
 * is an old one when its id is below the recorded count, and it keeps that id in the new graph.
 */
#include "python/src/Rollback.h"

#include <algorithm>
#include <memory>

namespace korvane::python {

namespace {

// Returns a separate list, so callers can delete or create properties while they walk it.
std::vector<std::string> localNames(const kor::Graph& graph) {
  std::vector<std::string> names;
  std::unique_ptr<kor::Iterator<std::string>> it(graph.getLocalPropertyNames());
  while (it->hasNext())
    names.push_back(it->next());
  return names;
}

/// The values of from's local properties for the elements below the extent, into to.
void copyProperties(const kor::Graph& from, kor::Graph& to, const GraphExtent& extent) {
  for (const std::string& name : localNames(from)) {
    kor::PropertyInterface* source = from.getProperty(name);
    kor::PropertyInterface* copy = source->clonePrototype(&to, name);
    if (copy == nullptr)
      continue;
    // Only values that differ from the default are visited; the prototype already covers the
    // others.
    std::unique_ptr<kor::Iterator<kor::node>> nodes(source->getNonDefaultValuatedNodes());
    while (nodes->hasNext()) {
      const kor::node n = nodes->next();
      if (n.id < extent.nodes)
        copy->copy(n, n, source, true);
    }
    std::unique_ptr<kor::Iterator<kor::edge>> edges(source->getNonDefaultValuatedEdges());
    while (edges->hasNext()) {
      const kor::edge e = edges->next();
      if (e.id < extent.edges)
        copy->copy(e, e, source, true);
    }
  }
}

void copySubgraphs(const kor::Graph& from, kor::Graph& to, const GraphExtent& extent) {
  std::unique_ptr<kor::Iterator<kor::Graph*>> children(from.getSubGraphs());
  while (children->hasNext()) {
    const kor::Graph* child = children->next();
    kor::Graph* copy = to.addSubGraph(child->getName());
    // Nodes go in before edges, so that both ends of an edge are in the copy when it is added.
    std::unique_ptr<kor::Iterator<kor::node>> nodes(child->getNodes());
    while (nodes->hasNext()) {
      const kor::node n = nodes->next();
      if (n.id < extent.nodes)
        copy->addNode(n);
    }
    std::unique_ptr<kor::Iterator<kor::edge>> edges(child->getEdges());
    while (edges->hasNext()) {
      const kor::edge e = edges->next();
      if (e.id < extent.edges)
        copy->addEdge(e);
    }
    copy->getAttributes() = child->getAttributes();
    copyProperties(*child, *copy, extent);
    // The copied child becomes the parent for the next level, which preserves the nesting.
    copySubgraphs(*child, *copy, extent);
  }
}

} // namespace

GraphExtent GraphExtent::of(const kor::Graph& graph) {
  GraphExtent extent;
  extent.nodes = graph.numberOfNodes();
  extent.edges = graph.numberOfEdges();
  extent.properties = localNames(graph);
  return extent;
}

void dropAdditions(Document& doc, const GraphExtent& before) {
  kor::Graph& old = *doc.graph;
  for (const std::string& name : localNames(old))
    if (std::find(before.properties.begin(), before.properties.end(), name) ==
        before.properties.end())
      old.delLocalProperty(name);
  // With equal counts the graph object stays in place and pointers to it remain valid. If 100
  // nodes and 0 edges became 100 nodes and 250 edges, the rebuild below runs.
  if (old.numberOfNodes() == before.nodes && old.numberOfEdges() == before.edges)
    return;
  auto fresh = std::make_unique<kor::Graph>();
  fresh->setName(old.getName());
  // Adding nodes in order reproduces the ids, so the old ends of each edge can be used unchanged
  // in the new graph.
  for (unsigned int i = 0; i < before.nodes; ++i)
    fresh->addNode();
  for (unsigned int i = 0; i < before.edges; ++i) {
    const kor::edge e(i);
    fresh->addEdge(old.source(e), old.target(e));
  }
  fresh->getAttributes() = old.getAttributes();
  copyProperties(old, *fresh, before);
  copySubgraphs(old, *fresh, before);
  // Must come last: it destroys the old graph, from which everything above is read.
  doc.graph = std::move(fresh);
}

} // namespace korvane::python
