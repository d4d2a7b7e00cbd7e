"""Ctrl-C and failing progress callbacks: the run is cancelled through its progress state and
every graph is left as it was."""

import os
import signal
import threading

import igraph
import networkx as nx
import pandas as pd
import pytest

import korvane


class Stop(Exception):
    pass


def raise_keyboard_interrupt(step, total, comment):
    raise KeyboardInterrupt


def send_sigint(step, total, comment):
    os.kill(os.getpid(), signal.SIGINT)


def raise_other(step, total, comment):
    raise Stop("from the callback")


CALLBACKS = [
    ("KeyboardInterrupt raised in the callback", raise_keyboard_interrupt, KeyboardInterrupt),
    ("SIGINT delivered during a report", send_sigint, KeyboardInterrupt),
    ("another exception in the callback", raise_other, Stop),
]
IDS = [c[0] for c in CALLBACKS]


def grouped_graph(nodes=5000):
    g = korvane.Graph()
    for i in range(nodes):
        g.set_node_value("v", g.add_node(f"n{i}"), str(i % 50))
    g.add_edge(0, 1)
    return g


def file_text(g, tmp_path):
    path = tmp_path / "g.json"
    g.write(path)
    return path.read_bytes()


@pytest.mark.parametrize("name,callback,error", CALLBACKS, ids=IDS)
def test_run_is_cancelled_and_the_graph_unchanged(name, callback, error, tmp_path):
    g = grouped_graph()
    before = file_text(g, tmp_path)
    with pytest.raises(error):
        korvane.run("Twinlink", g, Property="v", progress=callback)
    assert g.number_of_edges() == 1
    assert [p for p, _ in g.properties()] == ["v"]
    assert file_text(g, tmp_path) == before
    # The graph still runs afterwards.
    korvane.run("Twinlink", g, Property="v")
    assert g.number_of_edges() == 1 + 50 * (100 * 99 // 2)


def test_sigint_after_the_last_report_takes_back_what_the_run_added(tmp_path):
    # One group of 3000 nodes: after its last report the plug-in adds 4.5M edges without looking
    # at its progress again; a Ctrl-C then must still leave the graph as it was.
    g = korvane.Graph()
    for i in range(3000):
        n = g.add_node(f"n{i}")
        g.set_node_value("v", n, "same")
        g.set_node_value("rank", n, i)
    g.add_edge(0, 1)
    g.set_edge_value("w", 0, 2.5)
    before = file_text(g, tmp_path)
    last_report = threading.Event()

    def callback(step, total, comment):
        if step >= total:
            last_report.set()

    def interrupt():
        if last_report.wait(60):
            os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            korvane.run("Twinlink", g, Property="v", progress=callback)
    finally:
        last_report.set()
        sender.join()
    assert g.number_of_edges() == 1
    assert g.edge_values("w") == [2.5]
    assert file_text(g, tmp_path) == before


@pytest.mark.parametrize("name,callback,error", CALLBACKS, ids=IDS)
def test_twinlink_pairs_is_cancelled(name, callback, error):
    df = pd.DataFrame({"v": [str(i % 10) for i in range(5000)]})
    with pytest.raises(error):
        korvane.twinlink_pairs(df, "v", progress=callback)
    assert len(korvane.twinlink_pairs(df, "v")) == 10 * (500 * 499 // 2)


@pytest.mark.parametrize("name,callback,error", CALLBACKS, ids=IDS)
@pytest.mark.parametrize("kind", [nx.Graph, nx.MultiDiGraph], ids=["Graph", "MultiDiGraph"])
def test_twinlink_in_place_leaves_the_networkx_graph_unchanged(name, callback, error, kind):
    G = kind()
    G.add_nodes_from((i, {"v": i % 7}) for i in range(5000))
    G.add_edge(0, 7)
    with pytest.raises(error):
        korvane.twinlink(G, "v", inplace=True, progress=callback)
    assert G.number_of_edges() == 1


@pytest.mark.parametrize("name,callback,error", CALLBACKS, ids=IDS)
def test_twinlink_in_place_leaves_the_igraph_graph_unchanged(name, callback, error):
    g = igraph.Graph(n=5000, edges=[(0, 7)], directed=True)
    g.vs["v"] = [i % 7 for i in range(5000)]
    with pytest.raises(error):
        korvane.twinlink(g, "v", inplace=True, progress=callback)
    assert g.get_edgelist() == [(0, 7)]
    assert g.es.attributes() == []


def test_progress_true_shows_a_line_without_tqdm(capsys, monkeypatch):
    import builtins

    real_import = builtins.__import__

    def no_tqdm(name, *args, **kwargs):
        if name.startswith("tqdm"):
            raise ImportError(name)
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", no_tqdm)
    korvane.run("Twinlink", grouped_graph(), Property="v", progress=True)
    err = capsys.readouterr().err
    assert "Partitioning nodes..." in err and "100%" in err
