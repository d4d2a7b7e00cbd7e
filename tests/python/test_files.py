"""read() and Graph.write(): every format the command line reads and writes, and its errors."""

import json
import os

import pytest

import korvane


def test_the_example_reads_the_same_in_every_format(examples):
    graphml = korvane.read(os.path.join(examples, "collaboration.graphml"))
    json_ = korvane.read(os.path.join(examples, "collaboration.json"))
    csv = korvane.read(os.path.join(examples, "collaboration.csv"),
                       edges=os.path.join(examples, "collaboration.edges.csv"))
    for g in (json_, csv):
        assert g.number_of_nodes() == graphml.number_of_nodes() == 320
        assert g.number_of_edges() == graphml.number_of_edges() == 540
        assert g.node_ids() == graphml.node_ids()
        assert g.node_values("department") == graphml.node_values("department")
        assert g.edge_ends().tolist() == graphml.edge_ends().tolist()


@pytest.mark.parametrize("name,options", [
    ("out.graphml", {}), ("out.json", {}), ("out.csv", {}), ("out.tsv", {}),
    ("out.txt", {"format": "graphml"}), ("out.csv", {"sep": ";"}),
])
def test_write_and_read_back_keeps_graph_and_values(tmp_path, name, options):
    g = korvane.Graph(directed=False)
    for i in range(4):
        g.add_node(f"n{i}")
    g.add_edge(0, 1)
    g.add_edge(2, 3)
    g.set_node_value("name", 0, "zero, with a comma")
    g.set_node_value("count", 1, 0)  # a value equal to the default is still a value
    g.set_node_value("ratio", 2, 2.5)
    g.set_node_value("flag", 3, True)
    g.set_edge_value("weight", 1, 1.25)
    path = tmp_path / name
    g.write(path, **options)
    read_options = dict(options)
    if name.endswith((".csv", ".tsv")):
        edges = str(path)[:-4] + ".edges" + str(path)[-4:]
        assert os.path.exists(edges)
        read_options["edges"] = edges
    back = korvane.read(path, **read_options)
    assert back.directed is False
    assert back.node_ids() == ["n0", "n1", "n2", "n3"]
    assert back.edge_ends().tolist() == [[0, 1], [2, 3]]
    assert back.node_values("name") == ["zero, with a comma", None, None, None]
    assert back.node_values("count") == [None, 0, None, None]
    assert back.node_values("ratio") == [None, None, 2.5, None]
    assert back.node_values("flag") == [None, None, None, True]
    assert back.edge_values("weight") == [None, 1.25]


@pytest.mark.parametrize("name,start", [("g.dot", "digraph"), ("g.html", "<!DOCTYPE html>")])
def test_drawings_are_written_only(tmp_path, name, start):
    g = korvane.Graph()
    g.add_node("a")
    g.write(tmp_path / name)
    assert (tmp_path / name).read_text().startswith(start)
    with pytest.raises(ValueError, match="is written only"):
        korvane.read(tmp_path / name)


@pytest.mark.parametrize("name", ["g.gml", "g.cyjs"])
def test_the_other_formats_round_trip(tmp_path, name):
    g = korvane.Graph(directed=False)
    for i in range(3):
        g.set_node_value("city", g.add_node(f"n{i}"), "xy"[i % 2])
    g.add_edge(0, 1)
    g.write(tmp_path / name)
    back = korvane.read(tmp_path / name)
    assert back.number_of_nodes() == 3 and back.edge_ends().tolist() == [[0, 1]]
    assert back.node_values("city") == ["x", "y", "x"]


READ_ERRORS = [
    ("edge to a missing node", "g.graphml",
     '<graphml xmlns="http://graphml.graphdrawing.org/xmlns"><graph edgedefault="directed">\n'
     '<node id="a"/>\n<edge source="a" target="zz"/></graph></graphml>',
     korvane.FormatError, (3, 1), "edge target 'zz' is not a node"),
    ("malformed XML", "g.graphml", "<graphml><graph>\n<node id='a'>", korvane.FormatError,
     (2, None), "malformed XML"),
    ("malformed JSON", "g.json", '{"nodes": [\n{"id": 1},', korvane.FormatError, (2, None),
     "malformed JSON"),
    ("short CSV row", "g.csv", "Id,city\na,x\nb\n", korvane.FormatError, (3, None), None),
    ("unknown extension", "g.txt", "", ValueError, None, "cannot tell the format"),
]


@pytest.mark.parametrize("name,file,text,error,where,message", READ_ERRORS,
                         ids=[c[0] for c in READ_ERRORS])
def test_read_errors(tmp_path, name, file, text, error, where, message):
    path = tmp_path / file
    path.write_text(text)
    with pytest.raises(error, match=message) as raised:
        korvane.read(path)
    if where is not None:
        e = raised.value
        assert e.file == str(path)
        assert e.line == where[0]
        if where[1] is not None:
            assert e.column == where[1]
        assert str(e).startswith(f"{path}:{e.line}:")
        assert isinstance(e, ValueError)


USAGE_ERRORS = [
    ("unknown format", lambda p: korvane.read(p, format="xls"), ValueError,
     'unknown format "xls"; use graphml, csv, json, cyjs, dot, gml, gexf, html'),
    ("edges for GraphML", lambda p: korvane.read(p, edges=p), ValueError, "edges= is for csv"),
    ("bad separator", lambda p: korvane.read(p, sep="ab"), ValueError, "sep takes one character"),
    ("missing file", lambda p: korvane.read(p + ".missing.graphml"), FileNotFoundError,
     "No such file"),
    ("a folder", lambda p: korvane.read(os.path.dirname(p) + "/dir.graphml"), IsADirectoryError,
     "Is a directory"),
]


@pytest.mark.parametrize("name,call,error,message", USAGE_ERRORS, ids=[c[0] for c in USAGE_ERRORS])
def test_usage_and_file_errors(tmp_path, name, call, error, message):
    path = tmp_path / "g.graphml"
    korvane.Graph().write(path)
    (tmp_path / "dir.graphml").mkdir()
    with pytest.raises(error, match=message):
        call(str(path))


def test_a_failed_write_leaves_every_target_as_it_was(tmp_path):
    g = korvane.Graph()
    g.add_node("a")
    with pytest.raises(FileNotFoundError):
        g.write(tmp_path / "missing-folder" / "g.json")
    # The edge table cannot be renamed into place (a folder is in the way): the node table,
    # written first, must not be renamed either.
    nodes = tmp_path / "g.csv"
    nodes.write_text("old")
    (tmp_path / "g.edges.csv").mkdir()
    (tmp_path / "g.edges.csv" / "keep").write_text("")
    with pytest.raises(OSError):
        g.write(nodes)
    assert nodes.read_text() == "old"
    assert sorted(os.listdir(tmp_path)) == ["g.csv", "g.edges.csv"]


def test_warnings_become_python_warnings(tmp_path):
    path = tmp_path / "g.json"
    path.write_text(json.dumps({"nodes": [{"id": "a"}], "links": []}))
    with pytest.warns(RuntimeWarning, match='g.json.*"directed"'):
        g = korvane.read(path)
    assert g.number_of_nodes() == 1
