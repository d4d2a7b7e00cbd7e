"""The networkx and python-igraph bridges, and twinlink() on networkx and igraph graphs."""

import gc
import random

import igraph
import networkx as nx
import pytest

import korvane
from conftest import reference_pairs

KINDS = [nx.Graph, nx.DiGraph, nx.MultiGraph, nx.MultiDiGraph]


def sample(kind):
    """A graph of kind with every value type on nodes, edges and the graph, int and str keys, a
    node without attributes and (for multigraphs) parallel edges."""
    G = kind(name="sample", year=2024, scale=0.5, public=True)
    G.add_node("a", label="first", size=3, ratio=0.25, flag=True)
    G.add_node(7, label="seventh", size=-2**63, ratio=-0.0, flag=False)
    G.add_node("bare")
    G.add_node("ü", label="", size=2**63 - 1, ratio=float("inf"), flag=True)
    G.add_edge("a", 7, weight=1.5, kind="friend")
    G.add_edge(7, "ü", weight=2.0, count=4)
    G.add_edge("ü", "a")
    if G.is_multigraph():
        G.add_edge("a", 7, key="second", weight=3.0, kind="colleague")
    return G


def same_graph(G, H):
    assert type(G) is type(H)
    assert list(G.nodes(data=True)) == list(H.nodes(data=True))
    if G.is_multigraph():
        assert sorted(map(repr, G.edges(keys=True, data=True))) == \
            sorted(map(repr, H.edges(keys=True, data=True)))
    else:
        assert sorted(map(repr, G.edges(data=True))) == sorted(map(repr, H.edges(data=True)))
    assert G.graph == H.graph


@pytest.mark.parametrize("kind", KINDS, ids=[k.__name__ for k in KINDS])
def test_networkx_round_trip_keeps_every_kind_and_value(kind):
    G = sample(kind)
    g = korvane.from_networkx(G)
    assert g.directed == G.is_directed()
    assert dict(g.properties()) == {"label": "string", "size": "integer", "ratio": "double",
                                    "flag": "boolean", "weight": "double", "kind": "string",
                                    "count": "integer"}
    same_graph(G, korvane.to_networkx(g))


@pytest.mark.parametrize("kind", KINDS, ids=[k.__name__ for k in KINDS])
def test_networkx_round_trip_through_a_file(kind, tmp_path):
    G = sample(kind)
    path = tmp_path / "g.json"
    korvane.from_networkx(G).write(path)
    back = korvane.to_networkx(korvane.read(path), create_using=kind)
    assert list(back.nodes(data=True)) == list(G.nodes(data=True))
    assert back.number_of_edges() == G.number_of_edges()


REFUSED = [
    ("list value", lambda G: G.add_node("x", tags=["a"]), TypeError,
     "node attribute 'tags' of node 'x' is a list"),
    ("None value", lambda G: G.add_edge("a", 7, note=None), TypeError,
     "edge attribute 'note' .* is a NoneType"),
    ("mixed str and int", lambda G: G.add_node("x", size="big"), TypeError,
     "'size' holds int and str values"),
    ("int beyond 64 bits", lambda G: G.add_node("x", size=2**64), ValueError,
     "does not fit a 64-bit integer"),
    ("tuple node", lambda G: G.add_node((1, 2)), TypeError, r"node \(1, 2\) is a tuple"),
    ("one id text twice", lambda G: G.add_node("7"), ValueError, "nodes '7' and 7 have one id"),
    ("graph value", lambda G: G.graph.update(meta={"a": 1}), TypeError,
     "graph attribute 'meta' is a dict"),
]


@pytest.mark.parametrize("name,change,error,message", REFUSED, ids=[c[0] for c in REFUSED])
def test_values_of_other_types_are_refused_with_their_name(name, change, error, message):
    G = sample(nx.Graph)
    change(G)
    with pytest.raises(error, match=message):
        korvane.from_networkx(G)


def test_int_and_float_mix_as_float():
    G = nx.Graph()
    G.add_edge(1, 2, weight=1)
    G.add_edge(2, 3, weight=2.5)
    g = korvane.from_networkx(G)
    assert dict(g.properties())["weight"] == "double"
    assert korvane.to_networkx(g).edges[1, 2]["weight"] == 1.0


@pytest.mark.parametrize("directed", [False, True])
def test_igraph_round_trip(directed):
    g = igraph.Graph(n=4, edges=[(0, 1), (1, 2), (0, 1), (3, 3)], directed=directed)
    g.vs["name"] = ["a", "b", "c", None]
    g.vs["size"] = [1, 2, None, 4]
    g.vs["score"] = [0.5, None, 1.5, 2.0]
    g.vs["ok"] = [True, False, None, True]
    g.es["weight"] = [1.0, 2.0, 3.0, None]
    g["title"] = "t"
    k = korvane.from_igraph(g)
    assert k.number_of_nodes() == 4 and k.number_of_edges() == 4
    assert k.node_values("size") == [1, 2, None, 4]
    back = korvane.to_igraph(k)
    assert back.is_directed() == directed
    assert back.get_edgelist() == g.get_edgelist()
    for name in ("name", "size", "score", "ok"):
        assert back.vs[name] == g.vs[name]
    assert back.es["weight"] == g.es["weight"]
    assert back["title"] == "t"
    # The ids igraph's readers keep in "id" come back as the ids.
    again = korvane.from_igraph(back)
    assert again.node_ids() == back.vs["id"]
    assert "id" not in dict(again.properties())


def test_igraph_refuses_other_values():
    g = igraph.Graph(n=2)
    g.vs["pos"] = [(0, 0), (1, 1)]
    with pytest.raises(TypeError, match="node attribute 'pos' .* is a tuple"):
        korvane.from_igraph(g)


def with_attributes(G, seed, groups):
    """G with generated attributes: a few groups, some nodes without a value, values of mixed
    kinds that meet by their text."""
    rnd = random.Random(seed)
    choices = [f"g{i}" for i in range(groups)] + [1, 1.0, True, "true", None]
    for n in G.nodes:
        value = rnd.choice(choices)
        if value is not None:
            G.nodes[n]["generated"] = value
    return G


def text(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


BUNDLED = [
    ("karate club", nx.karate_club_graph),
    ("les miserables", nx.les_miserables_graph),
    ("florentine families", nx.florentine_families_graph),
    ("davis southern women", nx.davis_southern_women_graph),
    # Nodes that are neither str nor int: their neighbours are looked up by key.
    ("grid of tuples", lambda: nx.grid_2d_graph(6, 8)),
]


@pytest.mark.parametrize("name,make", BUNDLED, ids=[b[0] for b in BUNDLED])
@pytest.mark.parametrize("kind", KINDS, ids=[k.__name__ for k in KINDS])
@pytest.mark.parametrize("seed", range(3))
def test_twinlink_on_bundled_graphs_matches_an_independent_grouping(name, make, kind, seed):
    G = with_attributes(kind(make()), seed, groups=3 + seed)
    before = kind(G)
    nodes = list(G.nodes)
    expected = [(nodes[a], nodes[b]) for a, b in
                reference_pairs([text(G.nodes[n].get("generated")) for n in nodes])]
    H = korvane.twinlink(G, "generated")
    same_graph(G, before)  # not in place: G is left alone
    # What networkx's own add_edges_from makes of the expected pairs, in their order: a pair
    # already joined in a Graph keeps its one edge, with the label; a multigraph gets a new key.
    M = kind(G)
    M.add_edges_from(expected, addEdgeProperty="generated")
    same_graph(H, M)
    if G.is_multigraph():
        assert list(H.edges(keys=True, data=True)) == list(M.edges(keys=True, data=True))
    else:
        assert list(H.edges(data=True)) == list(M.edges(data=True))


def test_twinlink_in_place_and_the_label_attribute():
    G = nx.DiGraph()
    G.add_nodes_from([("x", {"team": "red"}), ("y", {"team": "blue"}), ("z", {"team": "red"})])
    G.add_edge("z", "x", since=2020)
    assert korvane.twinlink(G, "team", inplace=True) is G
    assert dict(G.edges) == {("z", "x"): {"since": 2020}, ("x", "z"): {"addEdgeProperty": "team"}}
    assert G.pred["z"] == {"x": {"addEdgeProperty": "team"}}


@pytest.mark.parametrize("kind", KINDS, ids=[k.__name__ for k in KINDS])
def test_twinlink_gives_each_new_edge_its_own_attribute_dict(kind):
    G = kind()
    G.add_nodes_from((i, {"c": i % 3}) for i in range(300))
    H = korvane.twinlink(G, "c")
    edges = list(H.edges(keys=True, data=True) if H.is_multigraph() else H.edges(data=True))
    assert len({id(e[-1]) for e in edges}) == len(edges) == 3 * (100 * 99 // 2)
    u, v = edges[0][0], edges[0][1]
    H.edges[(u, v, 0) if H.is_multigraph() else (u, v)]["addEdgeProperty"] = "changed"
    assert [e[-1]["addEdgeProperty"] for e in edges].count("changed") == 1
    # Both directions of an undirected edge are one dict, as networkx keeps them.
    if not H.is_directed():
        assert H._adj[v][u] is H._adj[u][v]


def structure(G):
    """Every dict of G in its order: nodes, then each node's neighbours (successors and
    predecessors of a directed graph), down to the attribute dicts."""
    adjacencies = [G._succ, G._pred] if G.is_directed() else [G._adj]
    return [list(G._node.items())] + [[(u, list(nbrs.items())) for u, nbrs in adj.items()]
                                      for adj in adjacencies]


def dicts(G):
    """The ids of G's attribute dicts (nodes and edges)."""
    found = {id(d) for d in G._node.values()}
    for nbrs in G._adj.values():
        for d in nbrs.values():
            found.update(map(id, d.values()) if G.is_multigraph() else [id(d)])
    return found


@pytest.mark.parametrize("kind", KINDS, ids=[k.__name__ for k in KINDS])
def test_twinlink_copy_is_what_g_copy_gives(kind):
    # Edges both ways, a self-loop, parallel edges with keys of their own (multigraphs) and nodes
    # added after some edges, so that the predecessor order differs from the node order.
    G = sample(kind)
    G.add_edge(7, "a", weight=0.5)
    G.add_edge("bare", "bare", note="loop")
    G.add_edge("late", "a", when=1)
    for i, n in enumerate(list(G)):
        G.nodes[n]["group"] = i % 3
    expected = [(a, b) for a, b in reference_pairs([G.nodes[n]["group"] for n in G])]
    nodes = list(G)
    H = korvane.twinlink(G, "group")
    M = G.copy()
    M.add_edges_from([(nodes[a], nodes[b]) for a, b in expected], addEdgeProperty="group")
    assert structure(H) == structure(M)
    assert H.graph == G.graph and H.graph is not G.graph
    # Nothing is shared with G; each edge's dict is shared between its two places only.
    assert not dicts(H) & dicts(G)
    for u, nbrs in (H._succ if H.is_directed() else H._adj).items():
        for v, d in nbrs.items():
            assert (H._pred if H.is_directed() else H._adj)[v][u] is d


@pytest.mark.parametrize("enabled", [True, False], ids=["collector on", "collector off"])
def test_twinlink_leaves_the_cycle_collector_as_it_was(enabled):
    G = nx.DiGraph()
    G.add_nodes_from((i, {"c": i % 2}) for i in range(400))
    was = gc.isenabled()
    (gc.enable if enabled else gc.disable)()
    try:
        korvane.twinlink(G, "c", inplace=True)
        assert gc.isenabled() == enabled
    finally:
        (gc.enable if was else gc.disable)()
    assert G.number_of_edges() == 2 * (200 * 199 // 2)


def test_twinlink_survives_finalizers_that_change_the_graph():
    # The collections made while the edges go in run finalizers; one that removes nodes must not
    # leave the insertion writing into dicts no longer in the graph (or freed).
    G = nx.Graph()
    G.add_nodes_from((i, {"c": i % 2}) for i in range(400))
    removed = range(201, 400, 7)

    class Remover:
        def __init__(self, node):
            self.node, self.cycle = node, self

        def __del__(self):
            if self.node in G:
                G.remove_node(self.node)

    def plant(step, total, comment):
        # Garbage for the first collection after the run, which comes with the first new edges.
        if step >= total and not hasattr(plant, "done"):
            plant.done = True
            gc.collect()
            for node in removed:
                Remover(node)

    with pytest.raises(KeyError, match="not in the graph"):
        korvane.twinlink(G, "c", inplace=True, progress=plant)
    assert all(n not in G for n in removed)
    assert all(v in G for u in G for v in G[u])


def test_twinlink_include_missing_groups_nodes_without_the_attribute():
    G = nx.path_graph(4)
    G.nodes[0]["c"] = "a"
    G.nodes[2]["c"] = "a"
    assert set(korvane.twinlink(G, "c").edges) - set(G.edges) == {(0, 2)}
    assert set(korvane.twinlink(G, "c", include_missing=True).edges) - set(G.edges) == {
        (0, 2), (1, 3)}


def test_twinlink_on_a_graph_class_of_its_own_goes_through_its_methods():
    class Ordered(nx.Graph):
        adjlist_inner_dict_factory = dict

        def add_edges_from(self, ebunch, **attr):
            self.calls = getattr(self, "calls", 0) + 1
            super().add_edges_from(ebunch, **attr)

    class Tracked(dict):
        pass

    G = Ordered()
    G.edge_attr_dict_factory = Tracked
    G.add_nodes_from([(i, {"v": i % 2}) for i in range(6)])
    korvane.twinlink(G, "v", inplace=True)
    assert G.calls == 1
    assert all(type(d) is Tracked for _, _, d in G.edges(data=True))
    assert G.number_of_edges() == 6


def igraph_with_attributes(name, directed, seed):
    """A famous igraph graph (directed: each edge as it is listed) with the generated attribute
    (None where a vertex has no value) and an edge attribute of its own."""
    famous = igraph.Graph.Famous(name)
    g = igraph.Graph(n=famous.vcount(), edges=famous.get_edgelist(), directed=directed)
    rnd = random.Random(seed)
    choices = [f"g{i}" for i in range(3 + seed)] + [1, 1.0, True, "true", None]
    g.vs["generated"] = [rnd.choice(choices) for _ in range(g.vcount())]
    g.vs["name"] = [f"v{i}" for i in range(g.vcount())]
    g.es["weight"] = [float(i) for i in range(g.ecount())]
    return g


FAMOUS = ["Zachary", "Krackhardt_Kite", "Coxeter", "Meredith"]


@pytest.mark.parametrize("name", FAMOUS)
@pytest.mark.parametrize("directed", [False, True], ids=["undirected", "directed"])
@pytest.mark.parametrize("seed", range(2))
def test_twinlink_on_igraph_graphs_matches_an_independent_grouping(name, directed, seed):
    g = igraph_with_attributes(name, directed, seed)
    before = (g.get_edgelist(), g.es["weight"], g.vs["generated"], g.es.attributes())
    expected = reference_pairs([text(v) for v in g.vs["generated"]])
    h = korvane.twinlink(g, "generated")
    # Not in place: g is left alone.
    assert (g.get_edgelist(), g.es["weight"], g.vs["generated"], g.es.attributes()) == before
    # What igraph's own add_edges makes of the expected pairs, in their order: a pair already
    # joined gets a second edge; the edges that were there have no label.
    m = g.copy()
    m.add_edges(expected, attributes={"addEdgeProperty": ["generated"] * len(expected)})
    assert h.is_directed() == directed
    assert h.get_edgelist() == m.get_edgelist()
    assert h.es["addEdgeProperty"] == m.es["addEdgeProperty"]
    assert h.es["weight"] == m.es["weight"]
    assert h.vs["name"] == m.vs["name"] and h.vs["generated"] == m.vs["generated"]


def test_twinlink_on_igraph_in_place_keeps_the_labels_edges_had():
    g = igraph.Graph(n=4, edges=[(2, 0), (1, 3)], directed=True)
    g.vs["team"] = ["red", "blue", "red", None]
    g.es["addEdgeProperty"] = ["old", None]
    assert korvane.twinlink(g, "team", inplace=True) is g
    assert g.get_edgelist() == [(2, 0), (1, 3), (0, 2)]
    assert g.es["addEdgeProperty"] == ["old", None, "team"]
    assert korvane.twinlink(g, "team", include_missing=True).get_edgelist()[3:] == [(0, 2)]
    h = igraph.Graph(n=3)
    h.vs["c"] = [None, "x", None]
    assert korvane.twinlink(h, "c").get_edgelist() == []
    assert korvane.twinlink(h, "c", include_missing=True).get_edgelist() == [(0, 2)]


def _with_list():
    G = nx.Graph()
    G.add_node(1, c=[1])
    return G


TWINLINK_ERRORS = [
    ("not a graph", lambda: korvane.twinlink({"a": 1}, "c"), TypeError,
     "networkx graph or an igraph.Graph, not dict"),
    ("attribute not a str", lambda: korvane.twinlink(nx.Graph(), 3), TypeError, "named by a str"),
    ("unhashable value", lambda: korvane.twinlink(_with_list(), "c"), TypeError,
     'node 1 has a list as "c"'),
    ("igraph: no such vertex attribute", lambda: korvane.twinlink(_igraph_with("c", [1, 2]), "d"),
     KeyError, 'no vertex attribute "d"; its vertex attributes: c'),
    ("igraph: a list as a value", lambda: korvane.twinlink(_igraph_with("c", [1, [2]]), "c"),
     TypeError, 'vertex 1 has a list as "c"'),
]


def _igraph_with(name, values):
    g = igraph.Graph(n=len(values))
    g.vs[name] = values
    return g


@pytest.mark.parametrize("name,call,error,message", TWINLINK_ERRORS,
                         ids=[c[0] for c in TWINLINK_ERRORS])
def test_twinlink_errors(name, call, error, message):
    with pytest.raises(error, match=message):
        call()
