// New edges written straight into a networkx graph's adjacency dicts.
//
// networkx keeps a graph as dicts: `_adj` (for a directed graph `_succ`, with `_pred` beside it)
// maps each node to a dict of its neighbours, whose values are the edge's attribute dict (for a
// multigraph, a dict of edge keys to attribute dicts). Adding millions of edges through
// `add_edges_from` costs a few microseconds each in Python; `insertEdges` makes the same dicts in
// C: each new edge gets its own attribute dict {label: value}, shared by both directions of the
// adjacency as networkx shares it; in a graph that is not a multigraph an edge already joining the
// pair gets the label in its existing dict (as add_edge would), in a multigraph a new key is the
// lowest free integer from the number of keys (networkx's new_edge_key).
//
// Cost: one attribute dict and two adjacency entries per edge, networkx's own structure. The
// nodes' dicts are found by position when the adjacency keeps the node list's order (one walk
// over it), else by key; they are asked of memory a few edges ahead. The cycle collector is
// paused, and its youngest generations are collected every 128 edges while the new dicts are in
// the cache (not at all when the user paused it, or when gc callbacks are set); the collections
// may run finalizers, after which the positions are checked again.
//
// The caller checks that the graph uses plain dicts (its factories are `dict`) and clears
// networkx's caches afterwards. Needs the GIL; looks at no signal, so the insertion is whole. A
// node that Python code (a finalizer) removed from the graph meanwhile raises KeyError, with the
// edges before it in.
#ifndef KORVANE_PYTHON_NETWORKX_H
#define KORVANE_PYTHON_NETWORKX_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

namespace korvane::python {

/// Adds the edges pairs[0][i] -> pairs[1][i] (positions into nodes) to the adjacency dicts:
/// successors (or the undirected `_adj`) and predecessors (the same object when undirected).
void insertEdges(pybind11::dict successors, pybind11::dict predecessors, bool multigraph,
                 pybind11::list nodes, pybind11::array_t<std::int64_t> pairs,
                 pybind11::object label, pybind11::object value);

/// Fills an empty graph of the same kind as G.copy() does: the nodes of `nodes` (G._node) with a
/// copy of each attribute dict, then every edge of `adjacency` (G._adj) with a copy of its
/// attribute dict, in the order and with the sharing add_edges_from gives them there. The copy's
/// dicts are copiedNodes and successors / predecessors (one object when undirected). TypeError
/// when the graph holds something other than dicts (the copy is then partial: discard it).
void copyGraph(pybind11::dict nodes, pybind11::dict adjacency, pybind11::dict copiedNodes,
               pybind11::dict successors, pybind11::dict predecessors, bool multigraph);

} // namespace korvane::python

#endif
