#include "python/src/Networkx.h"

#include <optional>
#include <vector>

namespace py = pybind11;

namespace korvane::python {

namespace {

void check(int status) {
  if (status != 0)
    throw py::error_already_set();
}

/// The value under key in dict, or nullptr when there is none (a lookup that raised throws).
PyObject* lookup(PyObject* dict, PyObject* key) {
  PyObject* found = PyDict_GetItemWithError(dict, key);
  if (found == nullptr && PyErr_Occurred())
    throw py::error_already_set();
  return found;
}

/// An edge met a second time updates the dict it has, as add_edges_from does.
void mergeAttributes(PyObject* existing, PyObject* attributes) {
  if (!PyDict_Check(attributes))
    throw py::type_error("the graph holds attributes that are not dicts");
  check(PyDict_Update(existing, attributes));
}

/// The neighbour dict of node in adjacency.
PyObject* neighbours(PyObject* adjacency, PyObject* node) {
  PyObject* inner = PyDict_GetItemWithError(adjacency, node);
  if (inner == nullptr) {
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_KeyError, "a node of the pairs is not in the graph");
    throw py::error_already_set();
  }
  if (!PyDict_Check(inner))
    throw py::type_error("the graph's adjacency does not hold dicts");
  return inner;
}

/// The attribute dict for a new edge: {label: value}.
py::object attributes(PyObject* label, PyObject* value) {
  py::object d = py::reinterpret_steal<py::object>(PyDict_New());
  if (!d)
    throw py::error_already_set();
  check(PyDict_SetItem(d.ptr(), label, value));
  return d;
}

/// The neighbour dicts of one adjacency, found by a node's position in the node list. networkx
/// keeps its adjacency in the order of its node dict, so one walk over it usually gives every
/// node's dict by position: a lookup by key would miss the cache three or four times per edge on a
/// large graph (the key's hash, the index slot, the entry). When the adjacency holds other keys
/// or another order, each is looked up by key; so it is when a node is not a str or an int, whose
/// hash and comparison could run Python code that changes the graph under the borrowed dicts.
class NeighbourDicts {
public:
  NeighbourDicts(PyObject* adjacency, PyObject* nodes) : adjacency(adjacency), nodes(nodes) {
    const Py_ssize_t size = PyList_GET_SIZE(nodes);
    if (PyDict_Size(adjacency) != size)
      return;
    byPosition.reserve(static_cast<std::size_t>(size));
    PyObject* key;
    PyObject* value;
    Py_ssize_t position = 0;
    for (Py_ssize_t i = 0; PyDict_Next(adjacency, &position, &key, &value); ++i) {
      if (key != PyList_GET_ITEM(nodes, i) || !PyDict_Check(value) ||
          !(PyUnicode_CheckExact(key) || PyLong_CheckExact(key))) {
        release();
        return;
      }
      // Held, so that Python code run by a collection cannot free a dict under the insertion.
      Py_INCREF(value);
      byPosition.push_back(value);
    }
  }

  /// After Python code may have changed the graph: keeps the positions when the adjacency still
  /// holds the same nodes and dicts in the same order, else turns to lookups by key.
  void recheck() {
    if (!positional())
      return;
    PyObject* key;
    PyObject* value;
    Py_ssize_t position = 0;
    std::size_t i = 0;
    bool same = PyDict_Size(adjacency) == static_cast<Py_ssize_t>(byPosition.size());
    while (same && PyDict_Next(adjacency, &position, &key, &value)) {
      same = key == PyList_GET_ITEM(nodes, static_cast<Py_ssize_t>(i)) && value == byPosition[i];
      ++i;
    }
    if (!same)
      release();
  }

  ~NeighbourDicts() { release(); }
  NeighbourDicts(const NeighbourDicts&) = delete;
  NeighbourDicts& operator=(const NeighbourDicts&) = delete;

  bool positional() const { return !byPosition.empty(); }

  PyObject* at(std::int64_t position) const {
    if (positional())
      return byPosition[static_cast<std::size_t>(position)];
    return neighbours(adjacency, PyList_GET_ITEM(nodes, position));
  }

  /// Asks the processor for the dict object of the node at position, which is needed a few edges
  /// later; `prefetchTable` then asks for its hash table, whose address is in that object.
  void prefetchDict(std::int64_t position) const {
    __builtin_prefetch(byPosition[static_cast<std::size_t>(position)], 1);
  }
  void prefetchTable(std::int64_t position) const {
    const auto* dict =
        reinterpret_cast<const PyDictObject*>(byPosition[static_cast<std::size_t>(position)]);
    const char* table = reinterpret_cast<const char*>(dict->ma_keys);
    // The header and the index come first; a small dict's entries follow in the next line.
    __builtin_prefetch(table, 1);
    __builtin_prefetch(table + 64, 1);
  }

private:
  void release() {
    for (PyObject* dict : byPosition)
      Py_DECREF(dict);
    byPosition.clear();
  }

  PyObject* adjacency;
  PyObject* nodes;
  std::vector<PyObject*> byPosition;
};

/// The cycle collector, held to young collections while the edges go in. Left to itself it would
/// collect the whole process again and again as millions of containers appear (each full
/// collection walks every object); paused for the whole insertion, it would find all the new
/// adjacency dicts in its youngest generation afterwards and walk them twice more, out of the
/// cache. So it is paused, and every few edges the youngest generations are collected by hand,
/// while what they hold is still in the cache. A user who paused it keeps it paused.
class YoungCollector {
public:
  YoungCollector() : wasEnabled(PyGC_Disable() != 0) {
    // gc callbacks are Python code that would run at every collection: they are left for later.
    if (wasEnabled) {
      py::module_ gc = py::module_::import("gc");
      if (py::len(gc.attr("callbacks")) == 0)
        collect = gc.attr("collect");
    }
  }
  ~YoungCollector() {
    if (wasEnabled)
      PyGC_Enable();
  }
  YoungCollector(const YoungCollector&) = delete;
  YoungCollector& operator=(const YoungCollector&) = delete;

  /// Counts one new edge.
  void count() { ++edges; }
  /// Collects the youngest generation, and the middle one every tenth time (as Python's default
  /// thresholds do), when 128 edges have come since the last collection. True when it found
  /// garbage: finalizers may then have run and changed the graph.
  bool collectIfDue() {
    if (!collect || edges < edgesPerCollection)
      return false;
    edges = 0;
    return collect(++collections % 10 == 0 ? 1 : 0).cast<long>() != 0;
  }

private:
  static constexpr std::uint64_t edgesPerCollection = 128;
  const bool wasEnabled;
  py::object collect;
  std::uint64_t edges = 0, collections = 0;
};

/// The lowest free integer key from the number of keys, as networkx's new_edge_key picks it.
py::object newKey(PyObject* keys) {
  Py_ssize_t k = PyDict_Size(keys);
  for (;;) {
    py::object key = py::reinterpret_steal<py::object>(PyLong_FromSsize_t(k));
    const int taken = PyDict_Contains(keys, key.ptr());
    if (taken < 0)
      throw py::error_already_set();
    if (!taken)
      return key;
    ++k;
  }
}

} // namespace

void insertEdges(py::dict successors, py::dict predecessors, bool multigraph, py::list nodes,
                 py::array_t<std::int64_t> pairs, py::object label, py::object value) {
  if (pairs.ndim() != 2 || pairs.shape(0) != 2)
    throw py::value_error("the pairs must be a (2, n) array");
  const auto view = pairs.unchecked<2>();
  const py::ssize_t count = pairs.shape(1);
  const py::ssize_t size = static_cast<py::ssize_t>(PyList_GET_SIZE(nodes.ptr()));
  PyObject* out = successors.ptr();
  PyObject* in = predecessors.ptr();
  // Every new edge's attributes start as a copy of this one: copying a small dict is cheaper than
  // building it.
  py::object first = attributes(label.ptr(), value.ptr());
  YoungCollector collector;
  for (py::ssize_t i = 0; i < count; ++i) {
    const std::int64_t a = view(0, i), b = view(1, i);
    if (a < 0 || b < 0 || a >= size || b >= size)
      throw py::index_error("a pair names a node position out of range");
  }
  if (count == 0)
    return;
  NeighbourDicts outOf(out, nodes.ptr());
  std::optional<NeighbourDicts> separateIn;
  if (in != out)
    separateIn.emplace(in, nodes.ptr());
  const NeighbourDicts& inOf = separateIn ? *separateIn : outOf;
  // The edges of a group touch nodes spread over the whole graph: each edge waits on memory
  // unless its nodes and dicts are asked for while the edges before it are inserted. The node
  // objects are written (their reference counts), the dicts read and then written.
  bool prefetching = outOf.positional() && inOf.positional();
  constexpr py::ssize_t dictsAhead = 16, tablesAhead = 8;
  PyObject* const* nodeAt = &PyList_GET_ITEM(nodes.ptr(), 0);
  // The pairs of a group come source by source: look each source's neighbours up once per run.
  std::int64_t lastSource = -1;
  PyObject* fromU = nullptr;
  for (py::ssize_t i = 0; i < count; ++i) {
    collector.count();
    if (collector.collectIfDue()) {
      outOf.recheck();
      if (separateIn)
        separateIn->recheck();
      prefetching = outOf.positional() && inOf.positional();
      lastSource = -1;
    }
    if (prefetching) {
      if (i + dictsAhead < count) {
        const std::int64_t a = view(0, i + dictsAhead), b = view(1, i + dictsAhead);
        __builtin_prefetch(nodeAt[a], 1);
        __builtin_prefetch(nodeAt[b], 1);
        outOf.prefetchDict(a);
        inOf.prefetchDict(b);
      }
      if (i + tablesAhead < count) {
        outOf.prefetchTable(view(0, i + tablesAhead));
        inOf.prefetchTable(view(1, i + tablesAhead));
      }
    }
    const std::int64_t a = view(0, i), b = view(1, i);
    PyObject* u = nodeAt[a];
    PyObject* v = nodeAt[b];
    if (a != lastSource) {
      fromU = outOf.at(a);
      lastSource = a;
    }
    if (!multigraph) {
      py::object d = py::reinterpret_steal<py::object>(PyDict_Copy(first.ptr()));
      if (!d)
        throw py::error_already_set();
      // v's dict first: a node no longer in the graph fails before either side is changed.
      PyObject* toV = inOf.at(b);
      // One lookup finds an edge already there or puts the new one in.
      PyObject* held = PyDict_SetDefault(fromU, v, d.ptr());
      if (held == nullptr)
        throw py::error_already_set();
      if (held != d.ptr()) {
        check(PyDict_SetItem(held, label.ptr(), value.ptr()));
        continue;
      }
      check(PyDict_SetItem(toV, u, d.ptr()));
      continue;
    }
    PyObject* toV = inOf.at(b);
    PyObject* existing = lookup(fromU, v);
    py::object keys;
    if (existing != nullptr) {
      keys = py::reinterpret_borrow<py::object>(existing);
    } else {
      keys = py::reinterpret_steal<py::object>(PyDict_New());
      if (!keys)
        throw py::error_already_set();
      check(PyDict_SetItem(fromU, v, keys.ptr()));
      check(PyDict_SetItem(toV, u, keys.ptr()));
    }
    py::object key = newKey(keys.ptr());
    py::object d = py::reinterpret_steal<py::object>(PyDict_Copy(first.ptr()));
    if (!d)
      throw py::error_already_set();
    check(PyDict_SetItem(keys.ptr(), key.ptr(), d.ptr()));
  }
}

namespace {

/// A new dict holding d's items in d's order, as networkx's factory-then-update makes it.
PyObject* copiedDict(PyObject* d) {
  if (!PyDict_Check(d))
    throw py::type_error("the graph holds attributes that are not dicts");
  PyObject* copy = PyDict_Copy(d);
  if (copy == nullptr)
    throw py::error_already_set();
  return copy;
}

/// The neighbour dict of node in the copy's adjacency.
PyObject* copiedNeighbours(PyObject* adjacency, PyObject* node) {
  PyObject* inner = PyDict_GetItemWithError(adjacency, node);
  if (inner == nullptr) {
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_KeyError, "an edge of the graph names a node it does not hold");
    throw py::error_already_set();
  }
  return inner;
}

} // namespace

void copyGraph(py::dict nodes, py::dict adjacency, py::dict copiedNodes, py::dict successors,
               py::dict predecessors, bool multigraph) {
  PyObject* out = successors.ptr();
  PyObject* in = predecessors.ptr();
  YoungCollector collector;
  PyObject* key;
  PyObject* data;
  Py_ssize_t position = 0;
  while (PyDict_Next(nodes.ptr(), &position, &key, &data)) {
    py::object attributes = py::reinterpret_steal<py::object>(copiedDict(data));
    check(PyDict_SetItem(copiedNodes.ptr(), key, attributes.ptr()));
    py::object neighboursOut = py::reinterpret_steal<py::object>(PyDict_New());
    if (!neighboursOut)
      throw py::error_already_set();
    check(PyDict_SetItem(out, key, neighboursOut.ptr()));
    if (in != out) {
      py::object neighboursIn = py::reinterpret_steal<py::object>(PyDict_New());
      if (!neighboursIn)
        throw py::error_already_set();
      check(PyDict_SetItem(in, key, neighboursIn.ptr()));
    }
  }
  // The source's nodes and their neighbour dicts, held: a collection between two nodes may run
  // Python code that changes the graph.
  py::list sources = py::reinterpret_steal<py::list>(PyDict_Keys(adjacency.ptr()));
  py::list neighbourDicts = py::reinterpret_steal<py::list>(PyDict_Values(adjacency.ptr()));
  if (!sources || !neighbourDicts)
    throw py::error_already_set();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(sources.ptr()); ++i) {
    PyObject* u = PyList_GET_ITEM(sources.ptr(), i);
    PyObject* nbrs = PyList_GET_ITEM(neighbourDicts.ptr(), i);
    if (!PyDict_Check(nbrs))
      throw py::type_error("the graph's adjacency does not hold dicts");
    PyObject* fromU = copiedNeighbours(out, u);
    PyObject* v;
    PyObject* edge;
    Py_ssize_t at = 0;
    // Each edge as add_edges_from takes it from G.copy(): an edge met a second time (the other
    // direction of an undirected one) updates the dict it has.
    while (PyDict_Next(nbrs, &at, &v, &edge)) {
      collector.count();
      if (!multigraph) {
        PyObject* existing = lookup(fromU, v);
        if (existing != nullptr) {
          mergeAttributes(existing, edge);
          continue;
        }
        PyObject* toV = copiedNeighbours(in, v);
        py::object d = py::reinterpret_steal<py::object>(copiedDict(edge));
        check(PyDict_SetItem(fromU, v, d.ptr()));
        check(PyDict_SetItem(toV, u, d.ptr()));
        continue;
      }
      if (!PyDict_Check(edge))
        throw py::type_error("the graph's adjacency does not hold dicts of edge keys");
      PyObject* keys = lookup(fromU, v);
      py::object made;
      if (keys == nullptr) {
        PyObject* toV = copiedNeighbours(in, v);
        made = py::reinterpret_steal<py::object>(PyDict_New());
        if (!made)
          throw py::error_already_set();
        check(PyDict_SetItem(fromU, v, made.ptr()));
        check(PyDict_SetItem(toV, u, made.ptr()));
        keys = made.ptr();
      }
      PyObject* edgeKey;
      PyObject* attributes;
      Py_ssize_t k = 0;
      while (PyDict_Next(edge, &k, &edgeKey, &attributes)) {
        PyObject* existing = lookup(keys, edgeKey);
        if (existing != nullptr) {
          mergeAttributes(existing, attributes);
          continue;
        }
        py::object d = py::reinterpret_steal<py::object>(copiedDict(attributes));
        check(PyDict_SetItem(keys, edgeKey, d.ptr()));
      }
    }
    collector.collectIfDue();
  }
}

} // namespace korvane::python
