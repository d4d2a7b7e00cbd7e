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
  for (py::ssize_t i = 0; i < count; ++i) {
    const std::int64_t a = view(0, i), b = view(1, i);
    if (a < 0 || b < 0 || a >= size || b >= size)
      throw py::index_error("a pair names a node position out of range");
    PyObject* u = PyList_GET_ITEM(nodes.ptr(), a);
    PyObject* v = PyList_GET_ITEM(nodes.ptr(), b);
    PyObject* fromU = neighbours(out, u);
    PyObject* existing = PyDict_GetItemWithError(fromU, v);
    if (existing == nullptr && PyErr_Occurred())
      throw py::error_already_set();
    if (!multigraph) {
      if (existing != nullptr) {
        check(PyDict_SetItem(existing, label.ptr(), value.ptr()));
        continue;
      }
      py::object d = attributes(label.ptr(), value.ptr());
      check(PyDict_SetItem(fromU, v, d.ptr()));
      check(PyDict_SetItem(neighbours(in, v), u, d.ptr()));
      continue;
    }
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
    check(PyDict_SetItem(keys.ptr(), key.ptr(), attributes(label.ptr(), value.ptr()).ptr()));
  }
}

} // namespace korvane::python
