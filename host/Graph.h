// The graph model: a directed multigraph with a hierarchy of subgraphs and named properties.
//
// Elements. A root graph creates nodes and edges; their ids are dense from 0 in creation order and
// never reused (elements are not deleted). An edge goes from its source to its target; several
// edges may join the same nodes and an edge may be a loop. A subgraph holds a subset of its
// parent's elements; adding an element to a subgraph adds it to every ancestor up to the root.
// Elements are listed in the order they were added to the graph concerned.
//
// Properties. A graph owns the properties registered with it (`addLocalProperty`) and deletes them
// with itself. A property of a graph is visible from all its descendants unless a descendant has a
// local property of the same name, which then shadows it there.
//
// Ownership and lifetime. The root owns its subgraphs, recursively; deleting a graph deletes its
// subgraphs and then its properties. Iterators returned by `getNodes`, `getEdges`,
// `getPropertyNames` and `getSubGraphs` are new and belong to the caller; they read the graph live,
// so the graph must not change while one is in use (take a snapshot to add edges while walking).
//
// Misuse. Handing an element the graph does not contain (an edge to a node of a sibling subgraph,
// an unknown id) writes one line to `kor::error()` and answers with an invalid handle or false,
// leaving the graph unchanged.
//
// Watching growth. A host that shows how far a long run has come gives the root an `EdgeWatcher`
// (`watchEdges`): it is called on the thread adding edges, before the first edge is added and then
// before every 65536th, so that it costs the adding loop one predictable test per edge. The watcher
// is not owned; it must outlive its use or be removed with `watchEdges(nullptr)`.
//
// Cost. `addNode` and `addEdge` are amortised O(1) on the root and O(depth) on a subgraph;
// `contains`, `source`, `target` and the counts are O(1); iterating allocates one iterator, nothing
// per element. An edge costs 8 bytes in the root, stored in blocks so that growth never copies what
// is already there, and 4 bytes plus a bit in each subgraph holding it.
#ifndef KORVANE_HOST_GRAPH_H
#define KORVANE_HOST_GRAPH_H

#include "host/DataSet.h"
#include "host/Elements.h"
#include "host/Export.h"
#include "host/Iterator.h"
#include "host/PropertyInterface.h"
#include "host/SegmentedArray.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor {

class KOR_API EdgeWatcher {
public:
  virtual ~EdgeWatcher();
  /// The root is about to add the edge of id edges (a multiple of 65536): edges exist so far.
  virtual void addingEdges(unsigned int edges) = 0;
};

class KOR_API Graph {
public:
  /// A new, empty root graph.
  Graph();
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // --- hierarchy ---

  /// A new, empty subgraph of this graph, owned by this graph.
  Graph* addSubGraph(const std::string& name = std::string());
  /// Deletes subgraph, a direct subgraph of this graph, with its own subgraphs and properties; its
  /// elements stay in this graph. Every pointer into it is invalid afterwards. False (and an error
  /// line) for a graph that is not a direct subgraph of this one, which is left alone. O(number of
  /// subgraphs) plus what deleting it costs.
  bool delSubGraph(Graph* subgraph);
  /// The parent graph; nullptr for a root.
  Graph* getSuperGraph() const { return parent; }
  Graph* getRoot() const { return root; }
  bool isRoot() const { return parent == nullptr; }
  Iterator<Graph*>* getSubGraphs() const;
  unsigned int numberOfSubGraphs() const { return static_cast<unsigned int>(children.size()); }
  const std::string& getName() const { return graphName; }
  void setName(const std::string& name) { graphName = name; }

  // --- elements ---

  /// A new node, added to this graph and every ancestor.
  node addNode();
  /// Adds a node of the root to this graph and to every ancestor not holding it yet. False (and an
  /// error line) for a node the root does not hold; true, doing nothing, when already here.
  bool addNode(node n);
  /// A new edge from source to target, added to this graph and every ancestor. Both ends must be
  /// nodes of this graph; otherwise an error line and an invalid edge.
  edge addEdge(node source, node target) {
    // The root's own case, which a run takes millions of times in a row, is decided inline.
    if (isRoot() && source.id < rootNodeCount && target.id < rootNodeCount &&
        edgeEnds.size() < INVALID_ID) {
      edge e(static_cast<unsigned int>(edgeEnds.size()));
      if ((e.id & (edgeWatchInterval - 1)) == 0 && edgeWatcher != nullptr)
        edgeWatcher->addingEdges(e.id);
      edgeEnds.push_back({source.id, target.id});
      return e;
    }
    return addEdgeChecked(source, target);
  }
  /// Adds an edge of the root whose ends this graph holds, to this graph and its ancestors.
  bool addEdge(edge e);

  /// The ends of an edge of this graph; for an edge it does not hold, an error line and the
  /// invalid node.
  node source(edge e) const {
    return contains(e) ? node(root->edgeEnds[e.id].source) : foreignEnd("source", e);
  }
  node target(edge e) const {
    return contains(e) ? node(root->edgeEnds[e.id].target) : foreignEnd("target", e);
  }

  /// Sets the watcher of the root's edges (nullptr: none); on a subgraph, the root's.
  void watchEdges(EdgeWatcher* watcher) { root->edgeWatcher = watcher; }

  unsigned int numberOfNodes() const {
    return isRoot() ? rootNodeCount : static_cast<unsigned int>(nodeList.size());
  }
  unsigned int numberOfEdges() const {
    return isRoot() ? static_cast<unsigned int>(edgeEnds.size())
                    : static_cast<unsigned int>(edgeList.size());
  }
  bool contains(node n) const {
    return isRoot() ? n.id < rootNodeCount : n.id < nodeIn.size() && nodeIn[n.id];
  }
  bool contains(edge e) const {
    return isRoot() ? e.id < edgeEnds.size() : e.id < edgeIn.size() && edgeIn[e.id];
  }

  Iterator<node>* getNodes() const;
  Iterator<edge>* getEdges() const;

  // --- properties ---

  /// The property visible under name: this graph's own, else the nearest ancestor's; or nullptr.
  PropertyInterface* getProperty(const std::string& name) const;
  /// Whether a property of that name is visible from this graph (own or inherited).
  bool hasProperty(const std::string& name) const { return getProperty(name) != nullptr; }
  bool hasLocalProperty(const std::string& name) const { return localByName.count(name) != 0; }
  /// Registers property under name; the graph owns it from then on. False, with an error line,
  /// when the name is already taken by a local property or property is null; the caller then
  /// keeps it.
  bool addLocalProperty(const std::string& name, PropertyInterface* property);
  /// Deletes the local property of that name; false when there is none.
  bool delLocalProperty(const std::string& name);
  /// The names of the visible properties, each once: own ones first in registration order, then
  /// the inherited ones, nearest ancestor first.
  Iterator<std::string>* getPropertyNames() const;
  /// The names of this graph's own properties, in registration order.
  Iterator<std::string>* getLocalPropertyNames() const;

  /// The visible property of that name as a T, or nullptr when it is of another type; when no
  /// property of that name is visible, as getLocalProperty<T>.
  template <class T> T* getProperty(const std::string& name) {
    if (hasProperty(name))
      return dynamic_cast<T*>(getProperty(name));
    return getLocalProperty<T>(name);
  }

  /// The local property of that name as a T, or nullptr when it is of another type; when there is
  /// none, a new T(this, name), registered with this graph, which owns it.
  template <class T> T* getLocalProperty(const std::string& name) {
    if (hasLocalProperty(name))
      return dynamic_cast<T*>(getProperty(name));
    T* property = new T(this, name);
    addLocalProperty(name, property);
    return property;
  }

  // --- attributes ---

  /// Values attached to the graph itself (a file's graph-level data, its directedness, ...).
  DataSet& getAttributes() { return attributes; }
  const DataSet& getAttributes() const { return attributes; }

private:
  struct EdgeEnds {
    unsigned int source;
    unsigned int target;
  };

  Graph(Graph* parent, const std::string& name);
  void addNodeHere(node n);
  void addEdgeHere(edge e);
  edge addEdgeChecked(node source, node target);
  void reportForeign(const char* operation, const char* kind, unsigned int id) const;
  node foreignEnd(const char* operation, edge e) const;

  Graph* const parent;
  Graph* const root;
  std::string graphName;
  std::vector<std::unique_ptr<Graph>> children;

  // Root only: every element.
  static constexpr unsigned int edgeWatchInterval = 1u << 16;

  unsigned int rootNodeCount = 0;
  SegmentedArray<EdgeEnds> edgeEnds;
  EdgeWatcher* edgeWatcher = nullptr; // root only

  // Subgraphs only: members in insertion order, and membership by id.
  std::vector<node> nodeList;
  std::vector<bool> nodeIn;
  std::vector<edge> edgeList;
  std::vector<bool> edgeIn;

  struct LocalProperty {
    std::string name;
    std::unique_ptr<PropertyInterface> property;
  };
  std::vector<LocalProperty> localProperties; // registration order
  std::unordered_map<std::string, PropertyInterface*> localByName;
  DataSet attributes;
};

} // namespace kor

#endif
