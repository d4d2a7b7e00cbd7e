/*
 * Gathers object pointers into a new array in two passes, checking all positions before it takes
 * the first reference.
 */
#include "python/src/Take.h"

#include <string>
#include <vector>

namespace py = pybind11;

namespace korvane::python {

py::array takeObjects(py::array values, py::array_t<std::int64_t, py::array::c_style> positions) {
  if (values.ndim() != 1 || values.dtype().kind() != 'O')
    throw py::value_error("takes from a one-dimensional object array");
  if (positions.ndim() != 1)
    throw py::value_error("the positions must be one-dimensional");
  // Gives contiguous storage, copying a strided view if needed, so the slots can be indexed as a
  // plain pointer array.
  py::array objects = py::array::ensure(values, py::array::c_style);
  if (!objects)
    throw py::value_error("the array cannot be read as objects");
  const auto size = static_cast<std::int64_t>(objects.shape(0));
  const std::size_t count = static_cast<std::size_t>(positions.shape(0));
  const std::int64_t* at = positions.data();
  // Negative positions do not count from the end: with 3 items, both -1 and 3 throw.
  for (std::size_t i = 0; i < count; ++i)
    if (at[i] < 0 || at[i] >= size)
      throw py::index_error("position " + std::to_string(at[i]) + " is out of range for " +
                            std::to_string(size) + " items");

  PyObject* const* from = static_cast<PyObject* const*>(objects.data());
  py::array taken(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  auto** to = static_cast<PyObject**>(taken.mutable_data());
  // Two steps ahead: the slot of the object far ahead, then the object itself nearer, once its
  // slot has had time to arrive.
  constexpr std::size_t slotAhead = 16;
  constexpr std::size_t objectAhead = 8;
  // At i = 0 this asks for the slot of item 16 and the object of item 8. Each object is requested
  // for writing, because taking a reference changes its count.
  for (std::size_t i = 0; i < count; ++i) {
    if (i + slotAhead < count)
      __builtin_prefetch(from + at[i + slotAhead]);
    if (i + objectAhead < count)
      __builtin_prefetch(from[at[i + objectAhead]], 1);
    PyObject* o = from[at[i]];
    // Accepts a null slot, which is then copied as null.
    Py_XINCREF(o);
    to[i] = o;
  }
  return taken;
}

} // namespace korvane::python
