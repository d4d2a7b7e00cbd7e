/*
 * Narrows a run to the nodes that hold a value of one property, then brings the results back to
 * the root graph. nodesWithAValue picks the node ids and subgraphOf builds a subgraph from them.
 * Once properties have been created there, liftLocalProperties copies them up and deletes the
 * local ones, so it comes last.
 */
#include "formats/MissingValues.h"

#include "host/ValueProperty.h"
#include "property/StringProperty.h"

#include <memory>

namespace korvane {

std::string nodePropertyList(const Document& document) {
  std::string list;
  for (const std::string& name : kor::iterate(document.graph->getPropertyNames())) {
    const PropertyMeta* meta = document.meta(name);
    // A property without a PropertyMeta stays in the list, since nothing here rules out node
    // values for it.
    if (meta && !meta->forNodes)
      continue;
    list += (list.empty() ? "" : ", ") + name;
  }
  return list.empty() ? "none" : list;
}

namespace {

kor::PropertyInterface* sameKind(kor::Graph& root, const std::string& name,
                                 const std::string& type) {
  if (type == "boolean")
    return root.getLocalProperty<kor::BooleanProperty>(name);
  if (type == "integer")
    return root.getLocalProperty<kor::IntegerProperty>(name);
  if (type == "double")
    return root.getLocalProperty<kor::DoubleProperty>(name);
  return root.getLocalProperty<kor::StringProperty>(name);
}

} // namespace

ValuedNodes nodesWithAValue(const Document& document, const kor::PropertyInterface& property) {
  const kor::Graph& graph = *document.graph;
  ValuedNodes valued;
  const PropertyMeta* meta = document.meta(property.getName());
  // The meta can tell which nodes lack a value only if property is the very object its name
  // resolves to in this graph. Otherwise, or when a default covers the nodes, none counts as
  // missing.
  if (meta == nullptr || graph.getProperty(property.getName()) != &property ||
      (meta->forNodes && meta->hasDefault)) {
    for (unsigned int n = 0; n < graph.numberOfNodes(); ++n)
      valued.nodes.push_back(kor::node(n));
    return valued;
  }
  if (!meta->forNodes) {
    valued.edgesOnly = true;
    valued.missing = graph.numberOfNodes();
    return valued;
  }
  std::vector<bool> own(graph.numberOfNodes(), false);
  std::unique_ptr<kor::Iterator<kor::node>> held(property.getNonDefaultValuatedNodes());
  while (held && held->hasNext()) {
    kor::node n = held->next();
    if (n.id < own.size())
      own[n.id] = true;
  }
  for (unsigned int n = 0; n < graph.numberOfNodes(); ++n) {
    // nodeHasValue may be shorter than the node count. With 4 nodes, nodeHasValue {true, false,
    // false} and an own value on node 3, nodes are 0 and 3 and missing is 2.
    if ((n < meta->nodeHasValue.size() && meta->nodeHasValue[n]) || own[n])
      valued.nodes.push_back(kor::node(n));
    else
      ++valued.missing;
  }
  return valued;
}

kor::Graph* subgraphOf(kor::Graph& graph, const std::vector<kor::node>& nodes) {
  kor::Graph* subgraph = graph.addSubGraph("nodes with a value");
  for (kor::node n : nodes)
    subgraph->addNode(n);
  return subgraph;
}

void liftLocalProperties(kor::Graph& subgraph) {
  kor::Graph& root = *subgraph.getRoot();
  // The names are copied first because the loop below deletes the very properties being listed.
  std::vector<std::string> names;
  for (const std::string& name : kor::iterate(subgraph.getLocalPropertyNames()))
    names.push_back(name);
  for (const std::string& name : names) {
    if (root.hasLocalProperty(name))
      continue;
    kor::PropertyInterface* from = subgraph.getProperty(name);
    kor::PropertyInterface* to = sameKind(root, name, from->getTypename());
    // Defaults go first: set later, they would overwrite the values copied per element. Root
    // elements outside the subgraph are left with these defaults.
    to->setAllNodeStringValue(from->getNodeDefaultStringValue());
    to->setAllEdgeStringValue(from->getEdgeDefaultStringValue());
    for (kor::node n : kor::iterate(subgraph.getNodes()))
      to->setNodeStringValue(n, from->getNodeStringValue(n));
    for (kor::edge e : kor::iterate(subgraph.getEdges()))
      to->setEdgeStringValue(e, from->getEdgeStringValue(e));
    subgraph.delLocalProperty(name);
  }
}

} // namespace korvane
