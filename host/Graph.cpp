/*
 * Builds the graph hierarchy on one numbering: the root counts nodes and stores the ends of edges,
 * while a subgraph keeps only a list of members and a bit per id. Additions start at the graph
 * called and climb through the parents, so whatever a graph holds, its ancestors hold too.
 * Property lookups climb the same way and stop at the first match.
 */
#include "host/Graph.h"

#include "host/Streams.h"

namespace kor {

namespace {

// The iterator points straight into the vector, so an append that reallocates it leaves the
// iterator dangling.
template <class T> Iterator<T>* spanOf(const std::vector<T>& items) {
  return new SpanIterator<T>(items.data(), items.data() + items.size());
}

void setBit(std::vector<bool>& bits, unsigned int id) {
  // The extra half keeps repeated growth cheap: with 100 bits, id 100 resizes to 100 + 1 + 50 =
  // 151. New bits are false, so skipped ids do not count as members.
  if (id >= bits.size())
    bits.resize(std::size_t(id) + 1 + bits.size() / 2, false);
  bits[id] = true;
}

} // namespace

Graph::Graph() : parent(nullptr), root(this) {}

// The root pointer is copied down from the parent, so a graph at any depth reaches the shared
// element store in one step.
Graph::Graph(Graph* parent, const std::string& name)
    : parent(parent), root(parent->root), graphName(name) {}

Graph::~Graph() {
  // Subgraphs go first: their properties may refer to this graph's elements or properties.
  children.clear();
  // This map holds plain pointers to the properties, so it is emptied before their owners destroy
  // them.
  localByName.clear();
  localProperties.clear();
}

Graph* Graph::addSubGraph(const std::string& name) {
  children.emplace_back(new Graph(this, name));
  return children.back().get();
}

bool Graph::delSubGraph(Graph* subgraph) {
  for (auto it = children.begin(); it != children.end(); ++it)
    if (it->get() == subgraph) {
      children.erase(it);
      return true;
    }
  error() << "kor::Graph::delSubGraph: the graph given is not a subgraph of \"" << graphName
          << "\"; nothing deleted" << std::endl;
  return false;
}

Iterator<Graph*>* Graph::getSubGraphs() const {
  std::vector<Graph*> list;
  list.reserve(children.size());
  for (const auto& child : children)
    list.push_back(child.get());
  return new VectorIterator<Graph*>(std::move(list));
}

void Graph::reportForeign(const char* operation, const char* kind, unsigned int id) const {
  error() << "kor::Graph::" << operation << ": " << kind << ' ' << id
          << " is not an element of the graph" << (graphName.empty() ? "" : " \"") << graphName
          << (graphName.empty() ? "" : "\"") << "; the graph is unchanged" << std::endl;
}

node Graph::foreignEnd(const char* operation, edge e) const {
  reportForeign(operation, "edge", e.id);
  return node();
}

// The root has no member list, as its counter alone decides what it contains. The membership test
// keeps an element from being listed twice.
void Graph::addNodeHere(node n) {
  if (isRoot() || contains(n))
    return;
  nodeList.push_back(n);
  setBit(nodeIn, n.id);
}

void Graph::addEdgeHere(edge e) {
  if (isRoot() || contains(e))
    return;
  edgeList.push_back(e);
  setBit(edgeIn, e.id);
}

node Graph::addNode() {
  // The last id given out is 4294967294, since 4294967295 marks the invalid node.
  if (root->rootNodeCount == INVALID_ID) {
    error() << "kor::Graph::addNode: the graph holds the most nodes an id can number" << std::endl;
    return node();
  }
  // Raising the root's counter is what makes the node exist; the loop then only enters it in this
  // subgraph and those above it, stopping below the root.
  node n(root->rootNodeCount++);
  for (Graph* g = this; g != root; g = g->parent)
    g->addNodeHere(n);
  return n;
}

bool Graph::addNode(node n) {
  if (!root->contains(n)) {
    reportForeign("addNode", "node", n.id);
    return false;
  }
  // The climb can stop at the first graph that already holds the node, because all graphs above
  // that one hold it as well.
  for (Graph* g = this; g != root && !g->contains(n); g = g->parent)
    g->addNodeHere(n);
  return true;
}

EdgeWatcher::~EdgeWatcher() = default;

// Takes the cases the inline addEdge does not settle: calls on a subgraph, ends that are not in
// the graph, and a full root.
edge Graph::addEdgeChecked(node source, node target) {
  if (!contains(source) || !contains(target)) {
    // When both ends are foreign, only the source is reported.
    reportForeign("addEdge", "node", contains(source) ? target.id : source.id);
    return edge();
  }
  if (root->edgeEnds.size() == INVALID_ID) {
    error() << "kor::Graph::addEdge: the graph holds the most edges an id can number" << std::endl;
    return edge();
  }
  edge e(static_cast<unsigned int>(root->edgeEnds.size()));
  // The mask keeps the low 16 bits, which are all zero for ids 0, 65536, 131072 and so on. The
  // call comes before the edge is stored, so the id equals the number of edges that exist at that
  // moment.
  if ((e.id & (edgeWatchInterval - 1)) == 0 && root->edgeWatcher != nullptr)
    root->edgeWatcher->addingEdges(e.id);
  root->edgeEnds.push_back({source.id, target.id});
  for (Graph* g = this; g != root; g = g->parent)
    g->addEdgeHere(e);
  return e;
}

bool Graph::addEdge(edge e) {
  if (!root->contains(e)) {
    reportForeign("addEdge", "edge", e.id);
    return false;
  }
  // The ends are read from the root because this graph may not hold the edge yet, and its own
  // source and target would then report an error.
  node s = root->source(e), t = root->target(e);
  if (!contains(s) || !contains(t)) {
    reportForeign("addEdge", "node", contains(s) ? t.id : s.id);
    return false;
  }
  for (Graph* g = this; g != root && !g->contains(e); g = g->parent)
    g->addEdgeHere(e);
  return true;
}

Iterator<node>* Graph::getNodes() const {
  // Root ids run without gaps from 0, so counting up to the total lists the nodes in creation
  // order without a stored list.
  if (isRoot())
    return new IdRangeIterator<node>(0, rootNodeCount);
  return spanOf(nodeList);
}

Iterator<edge>* Graph::getEdges() const {
  if (isRoot())
    return new IdRangeIterator<edge>(0, static_cast<unsigned int>(edgeEnds.size()));
  return spanOf(edgeList);
}

PropertyInterface* Graph::getProperty(const std::string& name) const {
  for (const Graph* g = this; g != nullptr; g = g->parent) {
    auto it = g->localByName.find(name);
    if (it != g->localByName.end())
      return it->second;
  }
  return nullptr;
}

bool Graph::addLocalProperty(const std::string& name, PropertyInterface* property) {
  if (property == nullptr) {
    error() << "kor::Graph::addLocalProperty: no property given for \"" << name << "\""
            << std::endl;
    return false;
  }
  if (hasLocalProperty(name)) {
    error() << "kor::Graph::addLocalProperty: the graph already has a property named \"" << name
            << "\"; delete it first or choose another name" << std::endl;
    return false;
  }
  // Ownership passes here, after both checks, so a refused property still belongs to the caller.
  localProperties.push_back({name, std::unique_ptr<PropertyInterface>(property)});
  localByName.emplace(name, property);
  return true;
}

bool Graph::delLocalProperty(const std::string& name) {
  auto it = localByName.find(name);
  if (it == localByName.end())
    return false;
  PropertyInterface* property = it->second;
  // The name goes first, so no lookup can reach the property while it is being destroyed. An
  // ancestor's property of the same name becomes visible again afterwards.
  localByName.erase(it);
  for (auto p = localProperties.begin(); p != localProperties.end(); ++p)
    if (p->property.get() == property) {
      localProperties.erase(p);
      break;
    }
  return true;
}

Iterator<std::string>* Graph::getLocalPropertyNames() const {
  std::vector<std::string> names;
  names.reserve(localProperties.size());
  for (const auto& local : localProperties)
    names.push_back(local.name);
  return new VectorIterator<std::string>(std::move(names));
}

Iterator<std::string>* Graph::getPropertyNames() const {
  std::vector<std::string> names;
  // Each candidate is looked up again from this graph. If both this graph and its parent have a
  // property "a", the lookup gives this graph's own, so the parent's fails the comparison and the
  // name is listed once.
  for (const Graph* g = this; g != nullptr; g = g->parent)
    for (const auto& local : g->localProperties)
      if (getProperty(local.name) == local.property.get()) // not shadowed nearer
        names.push_back(local.name);
  return new VectorIterator<std::string>(std::move(names));
}

} // namespace kor
