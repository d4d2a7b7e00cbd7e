// Object arrays gathered by position, for the columns of the pairs' table.
//
// `takeObjects(objects, positions)` answers the object array whose item i is objects[positions[i]],
// each item a new reference, as numpy's take does; it differs in speed only. The pairs' positions
// come in runs (a row is the source of every pair it makes with a later row of its group) over
// rows spread through the column, and the objects themselves lie anywhere in memory: so it asks
// for the object a few items ahead while taking the current one, where numpy's take waits for
// each object's memory in turn.
//
// Cost: one pass over positions to check them (IndexError, and nothing referenced, for one out of
// range), then one over the items; 8 bytes per item in the answer. Needs the GIL.
#ifndef KORVANE_PYTHON_TAKE_H
#define KORVANE_PYTHON_TAKE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

namespace korvane::python {

/// objects: a one-dimensional object array; positions: one-dimensional, of int64 positions in it.
pybind11::array takeObjects(pybind11::array objects,
                            pybind11::array_t<std::int64_t, pybind11::array::c_style> positions);

} // namespace korvane::python

#endif
