"""A graph as plain Python lists, between korvane.Graph and the other libraries' graphs."""

_KINDS = {"boolean": "bool", "integer": "int", "double": "float", "string": "str"}


class GraphParts:
    """Nodes, edges and values in plain lists: node_keys[i] is node i's key (str or int),
    node_data[i] its attributes; edge_ends[j] the (source, target) of edge j as node keys (when
    building) or positions (when read from a korvane.Graph), edge_data[j] its attributes,
    edge_keys[j] its id (or None for all)."""

    def __init__(self, directed=True, multigraph=False):
        self.directed = directed
        self.multigraph = multigraph
        self.node_keys = []
        self.node_data = []
        self.edge_ends = []
        self.edge_data = []
        self.edge_keys = None
        self.graph_data = {}

    def has_parallel_edges(self):
        seen = set()
        for a, b in self.edge_ends:
            pair = (a, b) if self.directed or a <= b else (b, a)
            if pair in seen:
                return True
            seen.add(pair)
        return False


def _korvane_type(value):
    from . import _korvane

    return _korvane._type_of_value(value)


def _attribute_types(parts):
    """Each attribute's property type, from the kinds of all its values (nodes and edges: one
    property holds both). TypeError for a value of another kind or kinds that do not mix."""
    kinds = {}
    for where, rows, keys in (("node", parts.node_data, parts.node_keys),
                              ("edge", parts.edge_data, parts.edge_ends)):
        for key, data in zip(keys, rows):
            for name, value in data.items():
                if not isinstance(name, str):
                    raise TypeError(f"the {where} attribute {name!r} of {where} {key!r} is named "
                                    f"by a {type(name).__name__}; korvane names properties by str")
                kind = _korvane_type(value)
                if not kind:
                    raise TypeError(
                        f"the {where} attribute {name!r} of {where} {key!r} is a "
                        f"{type(value).__name__}; korvane holds str, int, float and bool values")
                kinds.setdefault(name, set()).add(kind)
    types = {}
    for name, found in kinds.items():
        if len(found) == 1:
            types[name] = found.pop()
        elif found == {"integer", "double"}:
            types[name] = "double"
        else:
            shown = " and ".join(sorted(_KINDS[k] for k in found))
            raise TypeError(f"the attribute {name!r} holds {shown} values; one attribute holds "
                            "values of one kind (int and float mix as float)")
    return types


def build_graph(parts, positions=False):
    """A korvane.Graph from parts: edge_ends as node keys, or as node positions with positions
    (node keys may then be None, for ids a writer makes up)."""
    from . import _korvane

    types = _attribute_types(parts)
    g = _korvane.Graph(directed=parts.directed, multigraph=parts.multigraph)
    for name, type_ in types.items():
        g.add_property(name, type_)
    position = {}
    for key, data in zip(parts.node_keys, parts.node_data):
        if key is None and positions:
            n = g.add_node()
            for name, value in data.items():
                g.set_node_value(name, n, value)
            continue
        if isinstance(key, bool) or not isinstance(key, (str, int)):
            raise TypeError(f"node {key!r} is a {type(key).__name__}; korvane node ids are str "
                            "or int")
        if str(key) in position:
            raise ValueError(f"nodes {key!r} and {position[str(key)][1]!r} have one id text")
        n = g.add_node(key)
        position[str(key)] = (n, key)
        for name, value in data.items():
            g.set_node_value(name, n, value)
    keys = parts.edge_keys if parts.edge_keys is not None else [None] * len(parts.edge_ends)
    for (u, v), key, data in zip(parts.edge_ends, keys, parts.edge_data):
        if isinstance(key, bool) or not (key is None or isinstance(key, (str, int))):
            raise TypeError(f"the key {key!r} of edge ({u!r}, {v!r}) is a "
                            f"{type(key).__name__}; korvane edge ids are str or int")
        if positions:
            e = g.add_edge(u, v, key)
        else:
            e = g.add_edge(position[str(u)][0], position[str(v)][0], key)
        for name, value in data.items():
            g.set_edge_value(name, e, value)
    for name, value in parts.graph_data.items():
        if not isinstance(name, str) or not _korvane_type(value):
            raise TypeError(f"the graph attribute {name!r} is a {type(value).__name__}; korvane "
                            "holds str, int, float and bool values")
        g.set_attribute(name, value)
    return g


def graph_parts(graph):
    """The parts of a korvane.Graph (edge_ends as node positions)."""
    parts = GraphParts(directed=graph.directed, multigraph=graph.multigraph)
    parts.node_keys = graph.node_ids()
    nodes = graph.number_of_nodes()
    edges = graph.number_of_edges()
    parts.node_data = [{} for _ in range(nodes)]
    parts.edge_data = [{} for _ in range(edges)]
    for name, _ in graph.properties():
        for data, value in zip(parts.node_data, graph.node_values(name)):
            if value is not None:
                data[name] = value
        for data, value in zip(parts.edge_data, graph.edge_values(name)):
            if value is not None:
                data[name] = value
    parts.edge_ends = [tuple(e) for e in graph.edge_ends().tolist()]
    ids = graph.edge_ids()
    if any(i is not None for i in ids):
        parts.edge_keys = ids
    parts.graph_data = graph.attributes()
    return parts
