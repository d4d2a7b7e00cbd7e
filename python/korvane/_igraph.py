"""python-igraph graphs to and from korvane.Graph."""

from . import _korvane
from ._convert import GraphParts, build_graph, graph_parts
from ._progress import callback_for

LABEL = "addEdgeProperty"


def _ids(g):
    """igraph's own readers keep a file's node ids in the vertex attribute "id": those become the
    ids when they are distinct texts."""
    if "id" not in g.vs.attributes():
        return None
    ids = g.vs["id"]
    if all(isinstance(i, str) for i in ids) and len(set(ids)) == len(ids):
        return ids
    return None


def from_igraph(g):
    """A korvane.Graph holding the igraph graph g: its vertices in order, its edges, and the
    vertex, edge and graph attributes (str, int, float or bool; None is no value). Other values
    are refused with the attribute's name (TypeError). A vertex attribute "id" of distinct texts
    gives the node ids."""
    import igraph

    if not isinstance(g, igraph.Graph):
        raise TypeError(f"from_igraph takes an igraph.Graph, not {type(g).__name__}")
    parts = GraphParts(directed=g.is_directed(), multigraph=g.has_multiple())
    ids = _ids(g)
    names = [a for a in g.vs.attributes() if ids is None or a != "id"]
    columns = {name: g.vs[name] for name in names}
    parts.node_keys = ids if ids is not None else [None] * g.vcount()
    parts.node_data = [{name: column[i] for name, column in columns.items()
                        if column[i] is not None} for i in range(g.vcount())]
    edge_columns = {name: g.es[name] for name in g.es.attributes()}
    parts.edge_data = [{name: column[i] for name, column in edge_columns.items()
                        if column[i] is not None} for i in range(g.ecount())]
    parts.edge_ends = g.get_edgelist()
    parts.graph_data = {name: g[name] for name in g.attributes() if g[name] is not None}
    return build_graph(parts, positions=True)


def to_igraph(graph):
    """An igraph.Graph of graph: its nodes as vertices 0..n-1 in order, its edges in order, every
    property as a vertex and edge attribute (None where an element has no value), the graph's
    values as graph attributes, and the node ids as the vertex attribute "id" (unless a property
    has that name)."""
    import igraph

    parts = graph_parts(graph)
    g = igraph.Graph(n=len(parts.node_keys), edges=parts.edge_ends, directed=parts.directed)
    for name, value in parts.graph_data.items():
        g[name] = value
    names = {name for data in parts.node_data for name in data}
    for name, _ in graph.properties():
        if name in names:
            g.vs[name] = [data.get(name) for data in parts.node_data]
    if "id" not in names:
        g.vs["id"] = [str(key) for key in parts.node_keys]
    edge_names = {name for data in parts.edge_data for name in data}
    for name, _ in graph.properties():
        if name in edge_names:
            g.es[name] = [data.get(name) for data in parts.edge_data]
    return g


def twinlink_igraph(g, attribute, inplace, include_missing, progress):
    """korvane.twinlink on an igraph.Graph (see korvane.twinlink)."""
    names = g.vs.attributes()
    if attribute not in names:
        raise KeyError(f'the graph has no vertex attribute "{attribute}"; its vertex attributes: '
                       + (", ".join(names) if names else "none"))
    callback, close = callback_for(progress)
    try:
        pairs = _korvane._sequence_pairs(g.vs[attribute], attribute, bool(include_missing),
                                         callback)
    finally:
        close()
    _korvane._check_signals()
    target = g if inplace else g.copy()
    if pairs.shape[1]:
        sources, targets = _korvane._pair_columns(pairs)
        target.add_edges(zip(sources, targets), attributes={LABEL: [attribute] * len(sources)})
    return target
