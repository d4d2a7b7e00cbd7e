"""korvane.twinlink: Twinlink on a networkx or python-igraph graph in one call."""

import sys


def twinlink(G, attribute, inplace=False, *, include_missing=False, progress=None):
    """Joins every two nodes of G that share the value of the node attribute, as the Twinlink
    plug-in does on a file, and answers the graph. G is a networkx graph (Graph, DiGraph,
    MultiGraph, MultiDiGraph) or an igraph.Graph.

    The new edges go from the node met earlier in G's node order to the node met later, each
    labelled attribute in its "addEdgeProperty" attribute, in the order the plug-in creates them.
    With inplace=False (the default) G is left alone and a copy answered; with inplace=True they
    are added to G. In a networkx Graph or DiGraph a pair already joined by an edge keeps that one
    edge, which gets the label; a MultiGraph or MultiDiGraph, and an igraph graph, get a new edge
    beside it (igraph's other edges have None as "addEdgeProperty" unless they had a value).
    Values meet by their text (1 and 1.0 are one value, True is "true"); nodes without the
    attribute (or with None) are left out, or with include_missing=True grouped under the empty
    text. An igraph graph without that vertex attribute at all raises KeyError. Ctrl-C during the
    call raises KeyboardInterrupt and leaves G as it was.
    """
    if not isinstance(attribute, str):
        raise TypeError(f"the attribute is named by a str, not {type(attribute).__name__}")
    # A graph of either library means that library is imported already: neither is imported here.
    networkx = sys.modules.get("networkx")
    if networkx is not None and isinstance(G, networkx.Graph):
        from ._networkx import twinlink_networkx

        return twinlink_networkx(G, attribute, inplace, include_missing, progress)
    igraph = sys.modules.get("igraph")
    if igraph is not None and isinstance(G, igraph.Graph):
        from ._igraph import twinlink_igraph

        return twinlink_igraph(G, attribute, inplace, include_missing, progress)
    raise TypeError(f"twinlink takes a networkx graph or an igraph.Graph, not {type(G).__name__}")
