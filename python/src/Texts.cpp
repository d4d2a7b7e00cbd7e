/*
 * Turns Python values into the rows of a TextColumn, one per item in input order. One function
 * picks the text of a single object, and the readers for arrays, node dicts and lists decide what
 * counts as missing and what to do with a type it refuses. Values of different types can get the
 * same text and so fall into one group, such as True and "true". The code works on Python objects
 * throughout and needs the GIL.
 */
#include "python/src/Texts.h"

#include "host/Types.h"

#include <cmath>
#include <cstring>

namespace py = pybind11;

namespace korvane::python {

namespace {

std::string typeName(PyObject* value) {
  return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// Imports numpy on the first call only. The released reference is never given back, so the type
// stays valid and callers must not decrement it.
PyObject* numpyBoolType() {
  static PyObject* type = [] {
    py::object numpy = py::module_::import("numpy");
    return py::object(numpy.attr("bool_")).release().ptr();
  }();
  return type;
}

} // namespace

// Appends exactly one row and returns true, or returns false with the column unchanged when the
// type is not handled. A conversion that raises in Python is thrown as an exception, also before
// anything is appended.
bool appendText(TextColumn& column, PyObject* o) {
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size)) {
      column.append(std::string_view(utf8, static_cast<std::size_t>(size)), true);
      return true;
    }
    PyErr_Clear();
    py::bytes bytes =
        py::reinterpret_steal<py::bytes>(PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape"));
    if (!bytes)
      throw py::error_already_set();
    column.append(std::string_view(bytes), true);
    return true;
  }
  // Has to precede the integer test, since Python's bool is a subclass of int and True would
  // become "1". The numpy bool is not a subclass of bool, hence the comparison of types.
  if (PyBool_Check(o) || Py_TYPE(o) == reinterpret_cast<PyTypeObject*>(numpyBoolType())) {
    column.append(o == Py_True || PyObject_IsTrue(o) == 1 ? "true" : "false", true);
    return true;
  }
  // Also takes numpy.float64, a subclass of float. A NaN gets a text here like any other number;
  // objectColumnTexts tests for it beforehand.
  if (PyFloat_Check(o)) {
    column.append(kor::DoubleType::toString(PyFloat_AS_DOUBLE(o)), true);
    return true;
  }
  // The index test admits numpy's integers, which PyNumber_Index converts to a Python int.
  if (PyLong_Check(o) || PyIndex_Check(o)) {
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o));
    if (!index)
      throw py::error_already_set();
    int overflow = 0;
    // An integer beyond 64 bits, such as 2**70, sets overflow and is written by Python's own str
    // instead.
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    column.append(
        overflow == 0 ? kor::IntegerType::toString(v) : py::str(index).cast<std::string>(), true);
    return true;
  }
  return false;
}

// On nullopt the rows gathered so far are discarded, so the caller has to start the column again
// by another route.
std::optional<TextColumn> objectColumnTexts(py::array values) {
  if (values.ndim() != 1 || values.dtype().kind() != 'O')
    throw py::value_error("the column must be a one-dimensional object array");
  py::array objects = py::array::ensure(values, py::array::c_style);
  if (!objects)
    throw py::value_error("the column cannot be read as objects");
  const std::size_t rows = static_cast<std::size_t>(objects.shape(0));
  PyObject* const* data = static_cast<PyObject* const*>(objects.data());
  TextColumn column;
  column.ends.reserve(rows);
  column.present.reserve(rows);
  // A column's objects lie wherever they were made: ask for each one a few rows ahead.
  constexpr std::size_t ahead = 8;
  for (std::size_t i = 0; i < rows; ++i) {
    if (i + ahead < rows)
      __builtin_prefetch(data[i + ahead]);
    PyObject* o = data[i];
    // A null slot counts as missing, like None. Python's bool passes the integer test below as a
    // subclass of int, while a numpy.int64 object does not and ends in nullopt, although
    // appendText could write it.
    if (o == nullptr || o == Py_None)
      column.append({}, false);
    else if (PyUnicode_Check(o)) // the common kind first: the checks below walk its type's bases
      appendText(column, o);
    else if (PyFloat_Check(o) && std::isnan(PyFloat_AS_DOUBLE(o)))
      column.append({}, false);
    else if (!(PyFloat_Check(o) || PyLong_Check(o) ||
               Py_TYPE(o) == reinterpret_cast<PyTypeObject*>(numpyBoolType())) ||
             !appendText(column, o))
      return std::nullopt; // pandas may count it missing (pandas.NA, NaT, ...): let it tell
  }
  return column;
}

TextColumn columnTexts(py::array values, py::object missingObject) {
  if (values.ndim() != 1)
    throw py::value_error("the column must be one-dimensional");
  const std::size_t rows = static_cast<std::size_t>(values.shape(0));
  // Stays all zero when no mask is given, so no row is then treated as missing.
  std::vector<std::uint8_t> missing(rows, 0);
  if (!missingObject.is_none()) {
    // Converts a mask of another dtype to bool where numpy can; otherwise the result is null and
    // is refused below.
    auto mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(missingObject);
    if (!mask || mask.ndim() != 1 || static_cast<std::size_t>(mask.shape(0)) != rows)
      throw py::value_error("the missing-value mask must be a bool array as long as the column");
    const bool* m = mask.data();
    for (std::size_t i = 0; i < rows; ++i)
      missing[i] = m[i] ? 1 : 0;
  }
  TextColumn column;
  column.ends.reserve(rows);
  column.present.reserve(rows);
  const char kind = values.dtype().kind();
  const std::size_t item = static_cast<std::size_t>(values.itemsize());
  if (kind == 'O') {
    py::array objects = py::array::ensure(values, py::array::c_style);
    if (!objects)
      throw py::value_error("the column cannot be read as objects");
    PyObject* const* data = static_cast<PyObject* const*>(objects.data());
    // Only the mask marks a row as missing here. An unmasked None is refused by appendText and
    // raises the type error with its row number.
    for (std::size_t i = 0; i < rows; ++i) {
      if (missing[i])
        column.append({}, false);
      else if (!appendText(column, data[i]))
        throw py::type_error("row " + std::to_string(i) + " holds a " + typeName(data[i]) +
                             "; a column to group holds str, int, float or bool values (or "
                             "missing ones)");
    }
    return column;
  }
  const char* bytes = static_cast<const char*>(values.data());
  // Signed, because a reversed view has a negative stride: an int64 column viewed backwards steps
  // by -8 from its last item.
  const auto stride = values.strides(0);
  // The loop reads one byte for a bool and exactly 8 for a number, so narrower types such as int32
  // or float32 are turned away.
  const bool known =
      (kind == 'b' && item == 1) || (item == 8 && (kind == 'i' || kind == 'u' || kind == 'f'));
  if (!known)
    throw py::type_error("a column of dtype " + py::str(values.dtype()).cast<std::string>() +
                         " cannot be grouped here; convert it to int64, float64, bool or object "
                         "first");
  for (std::size_t i = 0; i < rows; ++i) {
    if (missing[i]) {
      column.append({}, false);
      continue;
    }
    const char* p = bytes + static_cast<std::ptrdiff_t>(i) * stride;
    if (kind == 'b') {
      column.append(*p ? "true" : "false", true);
    } else if (kind == 'i') {
      std::int64_t v;
      // Copied rather than dereferenced, as an item of a strided array need not be aligned.
      std::memcpy(&v, p, 8);
      column.append(kor::IntegerType::toString(v), true);
    } else if (kind == 'u') {
      // Kept apart from the signed branch, where 18446744073709551615 would come out as "-1".
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      column.append(std::to_string(v), true);
    } else {
      double v;
      std::memcpy(&v, p, 8);
      column.append(kor::DoubleType::toString(v), true);
    }
  }
  return column;
}

TextColumn attributeTexts(py::dict nodes, py::str attribute) {
  TextColumn column;
  const std::size_t count = static_cast<std::size_t>(PyDict_Size(nodes.ptr()));
  column.ends.reserve(count);
  column.present.reserve(count);
  PyObject* key;
  PyObject* data;
  Py_ssize_t position = 0;
  // The key and data are borrowed from the dict, so neither is released here.
  while (PyDict_Next(nodes.ptr(), &position, &key, &data)) {
    // A dict lends its values; another mapping gives a new reference, held here.
    py::object held;
    PyObject* value = nullptr;
    if (PyDict_Check(data)) {
      // Returns null without an error when the attribute is absent, and null with an error when
      // the lookup itself failed.
      value = PyDict_GetItemWithError(data, attribute.ptr());
    } else {
      held = py::reinterpret_steal<py::object>(PyObject_GetItem(data, attribute.ptr()));
      value = held.ptr();
    }
    if (value == nullptr) {
      // An absent attribute, reported by a plain null or a KeyError, makes a missing row; any
      // other error is passed on.
      if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_KeyError))
        throw py::error_already_set();
      // A KeyError left set would surface in a later, unrelated Python call.
      PyErr_Clear();
      column.append({}, false);
      continue;
    }
    if (value == Py_None) {
      column.append({}, false);
    } else if (!appendText(column, value)) {
      throw py::type_error("node " + py::repr(key).cast<std::string>() + " has a " +
                           typeName(value) + " as \"" + attribute.cast<std::string>() +
                           "\"; a value to group by is a str, int, float or bool");
    }
  }
  return column;
}

TextColumn sequenceTexts(py::list values, const std::string& attribute) {
  TextColumn column;
  const Py_ssize_t count = PyList_GET_SIZE(values.ptr());
  column.ends.reserve(static_cast<std::size_t>(count));
  column.present.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    // A borrowed reference read without a bounds check, so i must stay below the list's length.
    PyObject* value = PyList_GET_ITEM(values.ptr(), i);
    if (value == Py_None)
      column.append({}, false);
    else if (!appendText(column, value))
      throw py::type_error("vertex " + std::to_string(i) + " has a " + typeName(value) + " as \"" +
                           attribute + "\"; a value to group by is a str, int, float or bool");
  }
  return column;
}

} // namespace korvane::python
