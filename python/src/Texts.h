// The texts Python values group by: what a value of each kind reads as in a graph file, so that
// grouping values in Python joins exactly what the plug-in joins on the same values in a file.
//
// A str is its UTF-8 bytes (lone surrogates as surrogateescape gives them); a bool "true" or
// "false" (numpy's bool too); an int its decimal digits (any size; numpy's integers too); a float
// the shortest text that reads back to it ("1" for 1.0, "-0" for -0.0). Other kinds are refused.
//
// Cost: one append to the column's buffer per value; no Python object is made for a str, an int
// within 64 bits or a float. Needs the GIL.
#ifndef KORVANE_PYTHON_TEXTS_H
#define KORVANE_PYTHON_TEXTS_H

#include "python/src/Pairs.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace korvane::python {

/// Appends the text of value to column; false (nothing appended) for a value of another kind.
bool appendText(TextColumn& column, PyObject* value);

/// The texts of a one-dimensional numpy column (object, int64, uint64, float64 or bool) with the
/// rows that have no value (a bool array as long as the column, or None). TypeError for a value or
/// dtype of another kind, naming the row.
TextColumn columnTexts(pybind11::array values, pybind11::object missing);

/// The texts of a one-dimensional object column whose values are str, int, float or bool, with
/// None and float NaN as the rows without a value (as pandas counts them missing). Nothing when a
/// value is of another kind: only pandas can tell whether it counts as missing (pandas.NA, NaT,
/// a NaN Decimal, ...), so the caller then passes pandas' mask to columnTexts. Prefetches each
/// object a few rows ahead: a column's objects may lie anywhere in memory.
std::optional<TextColumn> objectColumnTexts(pybind11::array values);

/// The texts of attribute in each node's attribute dict of nodes (a dict node -> dict, as
/// networkx keeps them), in the dict's order; a node without the attribute, or with None, has no
/// value. TypeError for a value of another kind, naming the node.
TextColumn attributeTexts(pybind11::dict nodes, pybind11::str attribute);

/// The texts of a list of values (as igraph gives a vertex attribute, one value per vertex); None
/// is no value. TypeError for a value of another kind, naming its position and attribute.
TextColumn sequenceTexts(pybind11::list values, const std::string& attribute);

} // namespace korvane::python

#endif
