"""networkx graphs: Twinlink on them in one call, and conversion to and from korvane.Graph."""

from . import _korvane
from ._convert import GraphParts, build_graph, graph_parts
from ._progress import callback_for

LABEL = "addEdgeProperty"


def _networkx():
    import networkx

    return networkx


def _plain_dicts(G):
    """Whether G keeps its adjacency in plain dicts, so that new edges can go straight in."""
    nx = _networkx()
    factories = ["node_dict_factory", "adjlist_outer_dict_factory", "adjlist_inner_dict_factory",
                 "edge_attr_dict_factory"]
    if G.is_multigraph():
        factories.append("edge_key_dict_factory")
        if type(G).new_edge_key is not nx.MultiGraph.new_edge_key:
            return False
    return all(getattr(G, f, dict) is dict for f in factories)


def _clear_caches(G):
    clear = getattr(_networkx(), "_clear_cache", None)
    if clear is not None:
        clear(G)


def _add_edges(G, nodes, pairs, attribute):
    if _plain_dicts(G):
        successors = G._succ if G.is_directed() else G._adj
        predecessors = G._pred if G.is_directed() else G._adj
        _korvane._insert_edges(successors, predecessors, G.is_multigraph(), nodes, pairs, LABEL,
                               attribute)
        _clear_caches(G)
        return
    # A graph class of its own: through its own add_edges_from, with Ctrl-C held back until the
    # edges are all in, so that the graph gets all of them or (before) none.
    import signal
    import threading

    edges = [(nodes[a], nodes[b]) for a, b in zip(pairs[0].tolist(), pairs[1].tolist())]
    if threading.current_thread() is not threading.main_thread():
        G.add_edges_from(edges, **{LABEL: attribute})
        return
    interrupted = []
    previous = signal.signal(signal.SIGINT, lambda *args: interrupted.append(args))
    try:
        G.add_edges_from(edges, **{LABEL: attribute})
    finally:
        signal.signal(signal.SIGINT, previous)
    if interrupted:
        raise KeyboardInterrupt


def _copy(G):
    """G.copy(), made in C for networkx's own four classes with plain dicts: the same nodes, edges,
    order and sharing of dicts, without a Python call per element."""
    nx = _networkx()
    if type(G) not in (nx.Graph, nx.DiGraph, nx.MultiGraph, nx.MultiDiGraph) or \
            not _plain_dicts(G):
        return G.copy()
    H = G.__class__()
    H.graph.update(G.graph)
    successors = H._succ if H.is_directed() else H._adj
    predecessors = H._pred if H.is_directed() else H._adj
    try:
        _korvane._copy_graph(G._node, G._adj, H._node, successors, predecessors,
                             G.is_multigraph())
    except TypeError:
        return G.copy()  # something other than dicts inside: networkx's own copy decides
    return H


def twinlink_networkx(G, attribute, inplace, include_missing, progress):
    """korvane.twinlink on a networkx graph (see korvane.twinlink)."""
    callback, close = callback_for(progress)
    try:
        pairs = _korvane._attribute_pairs(G._node, attribute, bool(include_missing), callback)
    finally:
        close()
    _korvane._check_signals()
    target = G if inplace else _copy(G)
    _add_edges(target, list(G._node), pairs, attribute)
    return target


def from_networkx(G):
    """A korvane.Graph holding G's nodes, edges and attributes (str, int, float or bool values).

    Nodes keep G's order and their keys (str or int) as ids; a MultiGraph's edge keys are kept as
    edge ids. A value of any other type is refused with the attribute's name (TypeError), never
    turned into text; so is an attribute whose values mix types other than int with float (which
    become floats).
    """
    nx = _networkx()
    if not isinstance(G, nx.Graph):
        raise TypeError(f"from_networkx takes a networkx graph, not {type(G).__name__}")
    parts = GraphParts(directed=G.is_directed(), multigraph=G.is_multigraph())
    parts.node_keys = list(G._node)
    parts.node_data = list(G._node.values())
    if G.is_multigraph():
        edges = list(G.edges(keys=True, data=True))
        parts.edge_keys = [k for _, _, k, _ in edges]
        parts.edge_data = [d for _, _, _, d in edges]
        parts.edge_ends = [(u, v) for u, v, _, _ in edges]
    else:
        edges = list(G.edges(data=True))
        parts.edge_data = [d for _, _, d in edges]
        parts.edge_ends = [(u, v) for u, v, _ in edges]
    parts.graph_data = dict(G.graph)
    return build_graph(parts)


def to_networkx(graph, create_using=None):
    """A networkx graph of graph: a DiGraph or Graph, or a MultiDiGraph or MultiGraph when it has
    parallel edges or is a multigraph with edge keys (ids); create_using picks the class. Node keys are the ids
    (int for ids that were ints), attributes the values each element has."""
    nx = _networkx()
    parts = graph_parts(graph)
    if create_using is None:
        multigraph = parts.has_parallel_edges() or (parts.multigraph and
                                                    parts.edge_keys is not None)
        if parts.directed:
            create_using = nx.MultiDiGraph if multigraph else nx.DiGraph
        else:
            create_using = nx.MultiGraph if multigraph else nx.Graph
    G = nx.empty_graph(0, create_using)
    G.graph.update(parts.graph_data)
    G.add_nodes_from(zip(parts.node_keys, parts.node_data))
    ends = [(parts.node_keys[a], parts.node_keys[b]) for a, b in parts.edge_ends]
    if G.is_multigraph() and parts.edge_keys is not None:
        G.add_edges_from((u, v, k, d) for (u, v), k, d in zip(ends, parts.edge_keys,
                                                              parts.edge_data))
    else:
        G.add_edges_from((u, v, d) for (u, v), d in zip(ends, parts.edge_data))
    return G
