"""The Python contestants of compare.py: networkx, python-igraph and pandas doing Twinlink's job.

The job: group the nodes by the text of their "value" and add an edge from the earlier to the later
node of every two nodes of a group, labelled "value" (the property's name) in "addEdgeProperty".
Each tool does it its own usual way:

- networkx: a dict of lists, itertools.combinations, DiGraph.add_edges_from(..., addEdgeProperty=...)
- python-igraph: the same grouping, Graph.add_edges(pairs, attributes={...})
- pandas: a self-merge on "value", keeping the rows with id_a < id_b, plus a label column
- the korvane module, on the same objects: korvane.twinlink(G, "value", inplace=True) on the
  networkx graph and on the igraph graph, korvane.twinlink_pairs(nodes, "value", id_column="id")
  on the pandas frame,
  each timed whole (the conversion from and to the library's objects included)

Commands (each prints one JSON object on stdout):

  work TOOL VALUES_FILE REPETITIONS   the job alone, on a graph (or frame) already built from one
                                      value per line; the times, and the count and checksum of the
                                      labelled pairs the last repetition made
  graphml TOOL INPUT OUTPUT           read a GraphML file, do the job, write GraphML (networkx, igraph)
  csv pandas INPUT OUTPUT             read a CSV node table, do the job, write OUTPUT (nodes) and
                                      OUTPUT's .edges.csv (the pairs), as korvane does
  convert networkx FORMAT INPUT OUTPUT   read a GEXF or GML file and write it again in the same
                                      format (networkx's read_gexf / write_gexf, read_gml /
                                      write_gml), as `korvane convert` does
"""

import gc
import itertools
import json
import sys
import time

import numpy as np

PROPERTY = "value"
LABEL_PROPERTY = "addEdgeProperty"


def pair_checksum(sources, targets):
    """The order-independent pair checksum bench_compare prints: see compare_driver.cpp."""
    p = 2147483647
    i = np.asarray(sources, dtype=np.int64) % p
    j = np.asarray(targets, dtype=np.int64) % p
    sums = []
    for a, b, c in ((1299709, 15485863, 104729), (2038074743, 1677721, 31)):
        total = 0
        for start in range(0, len(i), 1 << 22):
            x = (i[start:start + (1 << 22)] * a % p + j[start:start + (1 << 22)] * b % p + c) % p
            total += int((x * x % p * x % p).sum())
        sums.append(total % p)
    return (sums[0] << 31) | sums[1]


def groups_in_order(values):
    """The positions of each distinct text, in the order they come."""
    groups = {}
    for position, text in enumerate(values):
        groups.setdefault(text, []).append(position)
    return groups


# ---------------------------------------------------------------------------------------------
# The job alone


def networkx_loop(graph):
    """The loop a networkx user writes: a dict of lists, then every two members of each."""
    groups = {}
    for n, v in graph.nodes(data=PROPERTY):
        groups.setdefault(v, []).append(n)
    graph.add_edges_from(
        (pair for members in groups.values() for pair in itertools.combinations(members, 2)),
        **{LABEL_PROPERTY: PROPERTY})


def networkx_work(values, repetitions, job=networkx_loop):
    import networkx as nx

    times = []
    for _ in range(repetitions):
        graph = nx.DiGraph()
        graph.add_nodes_from((n, {PROPERTY: v}) for n, v in enumerate(values))
        start = time.perf_counter()
        job(graph)
        times.append(time.perf_counter() - start)
        result = graph
        del graph
        if len(times) < repetitions:
            del result
            gc.collect()
    flat = np.fromiter(
        itertools.chain.from_iterable(
            (u, v) for u, v, label in result.edges(data=LABEL_PROPERTY) if label == PROPERTY),
        dtype=np.int64)
    return times, result.number_of_edges(), flat[0::2], flat[1::2]


def igraph_work(values, repetitions, job=None):
    import igraph as ig
    import os
    import tempfile

    times = []
    for _ in range(repetitions):
        graph = ig.Graph(n=len(values), directed=True)
        graph.vs[PROPERTY] = values
        start = time.perf_counter()
        if job is not None:
            job(graph)
        else:
            groups = {}
            for n, v in enumerate(graph.vs[PROPERTY]):
                groups.setdefault(v, []).append(n)
            pairs = [pair for members in groups.values()
                     for pair in itertools.combinations(members, 2)]
            graph.add_edges(pairs, attributes={LABEL_PROPERTY: [PROPERTY] * len(pairs)})
            del groups, pairs
        times.append(time.perf_counter() - start)
        result = graph
        del graph
        if len(times) < repetitions:
            del result
            gc.collect()
    labels = result.es[LABEL_PROPERTY] if result.ecount() else []
    if labels.count(PROPERTY) != len(labels):
        raise SystemExit("igraph: some new edge lost its label")
    del labels
    # The edge list through a file: a Python list of 50 million tuples would not fit beside it.
    with tempfile.NamedTemporaryFile(suffix=".txt", delete=False) as f:
        path = f.name
    try:
        result.write_edgelist(path)
        flat = np.fromfile(path, dtype=np.int64, sep=" ")
    finally:
        os.unlink(path)
    return times, result.ecount(), flat[0::2], flat[1::2]


def pandas_work(values, repetitions):
    import pandas as pd

    times = []
    for _ in range(repetitions):
        nodes = pd.DataFrame({"id": np.arange(len(values), dtype=np.int64), PROPERTY: values})
        start = time.perf_counter()
        merged = nodes.merge(nodes, on=PROPERTY, suffixes=("_a", "_b"))
        pairs = merged.loc[merged["id_a"] < merged["id_b"], ["id_a", "id_b"]]
        del merged
        pairs = pairs.rename(columns={"id_a": "source", "id_b": "target"}).reset_index(drop=True)
        pairs[LABEL_PROPERTY] = PROPERTY
        times.append(time.perf_counter() - start)
        result = pairs
        del nodes, pairs
        if len(times) < repetitions:
            del result
            gc.collect()
    if not (result[LABEL_PROPERTY] == PROPERTY).all():
        raise SystemExit("pandas: some pair lost its label")
    return times, len(result), result["source"].to_numpy(), result["target"].to_numpy()


def korvane_networkx_work(values, repetitions):
    import korvane

    # The same graph and checks as the networkx row; only the job differs.
    return networkx_work(values, repetitions,
                         job=lambda graph: korvane.twinlink(graph, PROPERTY, inplace=True))


def korvane_igraph_work(values, repetitions):
    import korvane

    # The same graph and checks as the igraph row; only the job differs.
    return igraph_work(values, repetitions,
                       job=lambda graph: korvane.twinlink(graph, PROPERTY, inplace=True))


def korvane_pandas_work(values, repetitions):
    import korvane
    import pandas as pd

    times = []
    for _ in range(repetitions):
        nodes = pd.DataFrame({"id": np.arange(len(values), dtype=np.int64), PROPERTY: values})
        start = time.perf_counter()
        pairs = korvane.twinlink_pairs(nodes, PROPERTY, id_column="id")
        times.append(time.perf_counter() - start)
        result = pairs
        del nodes, pairs
        if len(times) < repetitions:
            del result
            gc.collect()
    return times, len(result), result["source"].to_numpy(), result["target"].to_numpy()


def work(tool, values_file, repetitions):
    with open(values_file, encoding="utf-8") as f:
        values = f.read().split("\n")
    if values and values[-1] == "":
        values.pop()
    job = {"networkx": networkx_work, "igraph": igraph_work, "pandas": pandas_work,
           "korvane-networkx": korvane_networkx_work, "korvane-igraph": korvane_igraph_work,
           "korvane-pandas": korvane_pandas_work}[tool]
    times, edges, sources, targets = job(values, repetitions)
    return {"work_s": times, "edges": edges, "labelled": len(sources),
            "checksum": pair_checksum(sources, targets)}


# ---------------------------------------------------------------------------------------------
# Read, run, write


def networkx_graphml(source, output):
    import networkx as nx

    start = time.perf_counter()
    graph = nx.read_graphml(source)
    read = time.perf_counter()
    groups = {}
    for n, v in graph.nodes(data=PROPERTY):
        groups.setdefault(v, []).append(n)
    graph.add_edges_from(
        (pair for members in groups.values() for pair in itertools.combinations(members, 2)),
        **{LABEL_PROPERTY: PROPERTY})
    ran = time.perf_counter()
    nx.write_graphml(graph, output)
    return {"read_s": read - start, "run_s": ran - read, "write_s": time.perf_counter() - ran}


def igraph_graphml(source, output):
    import igraph as ig

    start = time.perf_counter()
    graph = ig.Graph.Read_GraphML(source)
    read = time.perf_counter()
    groups = groups_in_order(graph.vs[PROPERTY])
    pairs = [pair for members in groups.values() for pair in itertools.combinations(members, 2)]
    graph.add_edges(pairs, attributes={LABEL_PROPERTY: [PROPERTY] * len(pairs)})
    del pairs, groups
    ran = time.perf_counter()
    graph.write_graphml(output)
    return {"read_s": read - start, "run_s": ran - read, "write_s": time.perf_counter() - ran}


def pandas_csv(source, output):
    import pandas as pd

    start = time.perf_counter()
    nodes = pd.read_csv(source, dtype=str, keep_default_na=False)
    read = time.perf_counter()
    # The node's place in the table orders each pair, as the graph's node order does for korvane.
    keyed = pd.DataFrame({"Id": nodes["Id"], PROPERTY: nodes[PROPERTY],
                          "position": np.arange(len(nodes), dtype=np.int64)})
    merged = keyed.merge(keyed, on=PROPERTY, suffixes=("_a", "_b"))
    kept = merged["position_a"] < merged["position_b"]
    edges = pd.DataFrame({"Source": merged["Id_a"][kept], "Target": merged["Id_b"][kept]})
    edges[LABEL_PROPERTY] = PROPERTY
    del merged, kept, keyed
    ran = time.perf_counter()
    nodes.to_csv(output, index=False)
    edges_output = output[:-len(".csv")] + ".edges.csv" if output.endswith(".csv") else output + ".edges.csv"
    edges.to_csv(edges_output, index=False)
    return {"read_s": read - start, "run_s": ran - read, "write_s": time.perf_counter() - ran}


def networkx_convert(fmt, source, output):
    import networkx as nx
    start = time.perf_counter()
    graph = nx.read_gexf(source) if fmt == "gexf" else nx.read_gml(source)
    read = time.perf_counter()
    if fmt == "gexf":
        nx.write_gexf(graph, output)
    else:
        nx.write_gml(graph, output)
    return {"read_s": read - start, "write_s": time.perf_counter() - read,
            "nodes": graph.number_of_nodes(), "edges": graph.number_of_edges()}


def main(argv):
    if len(argv) == 4 and argv[0] == "work":
        result = work(argv[1], argv[2], int(argv[3]))
    elif len(argv) == 4 and argv[0] == "graphml" and argv[1] in ("networkx", "igraph"):
        result = {"networkx": networkx_graphml, "igraph": igraph_graphml}[argv[1]](argv[2], argv[3])
    elif len(argv) == 4 and argv[0] == "csv" and argv[1] == "pandas":
        result = pandas_csv(argv[2], argv[3])
    elif len(argv) == 5 and argv[0] == "convert" and argv[1] == "networkx" and \
            argv[2] in ("gexf", "gml"):
        result = networkx_convert(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv[1:])
