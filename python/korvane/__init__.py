"""Twinlink for Python: join every two nodes sharing a value, on korvane graphs, networkx and
python-igraph graphs, and pandas tables.

    import korvane
    pairs = korvane.twinlink_pairs(df, "city", id_column="person")
    linked = korvane.twinlink(G, "club")        # a networkx (or igraph) graph with the new edges

The work is done by the Twinlink plug-in, loaded at run time from the plug-in folders (see
korvane.plugins() and KORVANE_PLUGIN_PATH).
"""

from ._errors import FormatError
from ._korvane import Graph, load_plugins, plugins, read
from ._runs import run
from ._frames import twinlink_pairs
from ._igraph import from_igraph, to_igraph
from ._networkx import from_networkx, to_networkx
from ._twinlink import twinlink

Graph.__module__ = __name__

__all__ = [
    "FormatError",
    "Graph",
    "from_igraph",
    "from_networkx",
    "load_plugins",
    "plugins",
    "read",
    "run",
    "to_igraph",
    "to_networkx",
    "twinlink",
    "twinlink_pairs",
]
