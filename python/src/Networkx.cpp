#include "python/src/Networkx.h"

namespace py = pybind11;

namespace korvane::python {

namespace {

void check(int status) {
  if (status != 0)
    throw py::error_already_set();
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
  // Millions of new dicts would set off the cycle collector again and again, each time walking
  // every object of the process; they hold no cycle, so it waits until the edges are in.
  const int collecting = PyGC_Disable();
  struct Resume {
    int collecting;
    ~Resume() {
      if (collecting)
        PyGC_Enable();
    }
  } resume{collecting};
  // The pairs of a group come source by source: look each source's neighbours up once per run.
  std::int64_t lastSource = -1;
  PyObject* fromU = nullptr;
  for (py::ssize_t i = 0; i < count; ++i) {
    const std::int64_t a = view(0, i), b = view(1, i);
    if (a < 0 || b < 0 || a >= size || b >= size)
      throw py::index_error("a pair names a node position out of range");
    PyObject* u = PyList_GET_ITEM(nodes.ptr(), a);
    PyObject* v = PyList_GET_ITEM(nodes.ptr(), b);
    if (a != lastSource) {
      fromU = neighbours(out, u);
      lastSource = a;
    }
    if (!multigraph) {
      py::object d = py::reinterpret_steal<py::object>(PyDict_Copy(first.ptr()));
      if (!d)
        throw py::error_already_set();
      // One lookup finds an edge already there or puts the new one in.
      PyObject* held = PyDict_SetDefault(fromU, v, d.ptr());
      if (held == nullptr)
        throw py::error_already_set();
      if (held != d.ptr()) {
        check(PyDict_SetItem(held, label.ptr(), value.ptr()));
        continue;
      }
      check(PyDict_SetItem(neighbours(in, v), u, d.ptr()));
      continue;
    }
    PyObject* existing = PyDict_GetItemWithError(fromU, v);
    if (existing == nullptr && PyErr_Occurred())
      throw py::error_already_set();
    py::object keys;
    if (existing != nullptr) {
      keys = py::reinterpret_borrow<py::object>(existing);
    } else {
      keys = py::reinterpret_steal<py::object>(PyDict_New());
      if (!keys)
        throw py::error_already_set();
      check(PyDict_SetItem(fromU, v, keys.ptr()));
      check(PyDict_SetItem(neighbours(in, v), u, keys.ptr()));
    }
    py::object key = newKey(keys.ptr());
    py::object d = py::reinterpret_steal<py::object>(PyDict_Copy(first.ptr()));
    if (!d)
      throw py::error_already_set();
    check(PyDict_SetItem(keys.ptr(), key.ptr(), d.ptr()));
  }
}

} // namespace korvane::python
