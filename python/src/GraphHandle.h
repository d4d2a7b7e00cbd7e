// The C++ side of korvane.Graph: a document (the graph and what a file said about it) and the
// values of its properties as Python sees them.
//
// Values. A property holds one of four value types: "string", "integer" (64-bit), "double",
// "boolean". An element has a value when a file gave it one, when Python set one, or when it
// holds one of its own (differs from the default, as a run's new values do); other elements have
// no value, which Python sees as None. This is the rule the writers follow, so a graph written
// and read back keeps which elements have a value. Setting a value through Python records it in
// the document, as a reader records a file's values.
//
// Types. A Python bool is a boolean, an int an integer (it must fit 64 bits), a float a double,
// a str a string; a property is created with the type of the first value set. An int goes into a
// double property only when the double holds it exactly; nothing else converts.
//
// Busy. While a read, write or run works without the GIL, the handle is busy and every other
// operation on it raises RuntimeError: the framework's graph is not thread-safe.
//
// Ownership: the handle owns the document. Elements are numbered from 0 in creation order and never
// deleted, so an index stays valid for the life of the graph.
#ifndef KORVANE_PYTHON_GRAPHHANDLE_H
#define KORVANE_PYTHON_GRAPHHANDLE_H

#include "formats/Document.h"

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace korvane::python {

class GraphHandle {
public:
  GraphHandle(bool directed, bool multigraph);
  explicit GraphHandle(Document document);

  Document& document() { return doc; }
  const Document& document() const { return doc; }
  kor::Graph& graph() { return *doc.graph; }
  const kor::Graph& graph() const { return *doc.graph; }

  /// Raises RuntimeError when another thread works on the graph.
  void checkIdle() const;
  /// Marks the graph busy for its lifetime (GIL held at construction and destruction).
  class BusyScope {
  public:
    explicit BusyScope(GraphHandle& handle);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    GraphHandle& handle;
  };

  // Elements; indices are checked (IndexError). An id is a str, an int (kept as a number, as
  // node-link JSON keeps it) or None (a node gets the id a writer would give it, an edge none).
  unsigned int addNode(pybind11::handle id);
  unsigned int addEdge(unsigned int source, unsigned int target, pybind11::handle id);
  void checkNode(unsigned int n) const;
  void checkEdge(unsigned int e) const;
  /// The node's id: the file's or the one it was given (an int when it was a number), else
  /// "n<index>".
  pybind11::object nodeId(unsigned int n) const;
  /// The edge's id, or None when it has none.
  pybind11::object edgeId(unsigned int e) const;

  // Properties.
  /// name -> type, in the graph's order.
  std::vector<std::pair<std::string, std::string>> properties() const;
  /// The property of that name; KeyError when there is none.
  kor::PropertyInterface& property(const std::string& name) const;
  /// A new property of a type named "string", "integer", "double" or "boolean"; ValueError for
  /// another type or a name in use.
  kor::PropertyInterface& addProperty(const std::string& name, const std::string& type);
  void removeProperty(const std::string& name);

  // Values; None for an element without a value.
  pybind11::object nodeValue(const std::string& name, unsigned int n) const;
  pybind11::object edgeValue(const std::string& name, unsigned int e) const;
  /// Sets a value (None removes it); creates the property from the value's type when missing.
  void setNodeValue(const std::string& name, unsigned int n, pybind11::handle value);
  void setEdgeValue(const std::string& name, unsigned int e, pybind11::handle value);
  /// Every node's (edge's) value, None where there is none.
  pybind11::list nodeValues(const std::string& name) const;
  pybind11::list edgeValues(const std::string& name) const;
  /// Which nodes (edges) have a value.
  std::vector<bool> nodesWithValue(const kor::PropertyInterface& property) const;
  std::vector<bool> edgesWithValue(const kor::PropertyInterface& property) const;

  // Graph-level values, of the same four types.
  pybind11::dict attributes() const;
  void setAttribute(const std::string& name, pybind11::handle value);

  /// The type name a Python value would have ("string", ...), or "" for a value of no such type.
  static const char* typeOfValue(pybind11::handle value);

private:
  PropertyMeta& metaFor(const std::string& name);
  void setValue(bool forNode, const std::string& name, unsigned int id, pybind11::handle value);
  pybind11::object valueOf(const kor::PropertyInterface& property, bool forNode,
                           unsigned int id) const;

  Document doc;
  bool busy = false;
};

} // namespace korvane::python

#endif
