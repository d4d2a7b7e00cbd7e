"""plugins() and run(): the plug-in loaded at run time, its parameters, its answers and errors."""

import os

import pytest

import korvane
from conftest import reference_pairs


def small_graph(values, name="club"):
    g = korvane.Graph()
    for i, v in enumerate(values):
        n = g.add_node(f"p{i}")
        if v is not None:
            g.set_node_value(name, n, v)
    return g


def test_plugins_lists_twinlink_with_its_parameter():
    (twinlink,) = [p for p in korvane.plugins() if p["name"] == "Twinlink"]
    assert twinlink["category"] == "Algorithm"
    assert twinlink["release"] == "1.0"
    (parameter,) = twinlink["parameters"]
    assert parameter["name"] == "Property"
    assert parameter["type"] == "property"
    assert parameter["default"] == "viewMetric"
    assert parameter["mandatory"] is True


def test_the_plugin_is_loaded_at_run_time_not_linked():
    import korvane._korvane as ext

    with open(ext.__file__, "rb") as f:
        assert b"TwinlinkFactory" not in f.read()
    folders = ext._plugin_folders()
    assert any(os.path.isdir(f) and any("twinlink" in n for n in os.listdir(f)) for f in folders)


def test_run_adds_the_labelled_edges_of_each_group():
    values = ["a", "b", "a", None, "a", "b", None]
    g = small_graph(values)
    g.add_edge(0, 1)
    assert korvane.run("Twinlink", g, Property="club") is True
    ends = [tuple(e) for e in g.edge_ends().tolist()]
    assert ends[0] == (0, 1)
    # As korvane run does, the nodes without a value are left out of the grouping.
    assert ends[1:] == reference_pairs(values)
    labels = g.edge_values("addEdgeProperty")
    assert labels == [None] + ["club"] * (len(ends) - 1)
    assert g.node_values("club") == values


def test_include_missing_groups_the_nodes_without_a_value_too():
    values = ["a", None, "a", None]
    g = small_graph(values)
    korvane.run("Twinlink", g, Property="club", include_missing=True)
    # They read as the default text, "", and form a group of their own.
    assert [tuple(e) for e in g.edge_ends().tolist()] == [(0, 2), (1, 3)]


def test_a_property_of_edges_only_is_refused(tmp_path):
    path = tmp_path / "g.graphml"
    path.write_text(
        '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">'
        '<key id="w" for="edge" attr.name="weight" attr.type="double"/>'
        '<graph edgedefault="directed"><node id="a"/><node id="b"/>'
        '<edge source="a" target="b"><data key="w">1.0</data></edge></graph></graphml>')
    g = korvane.read(path)
    with pytest.raises(ValueError, match='"weight" is declared for edges only'):
        korvane.run("Twinlink", g, Property="weight")
    assert g.number_of_edges() == 1


RUN_ERRORS = [
    ("unknown algorithm", dict(algorithm="Nope"), ValueError,
     'no algorithm "Nope" among the loaded plug-ins: .*Twinlink'),
    ("unknown parameter", dict(Colour="x"), ValueError,
     'no parameter "Colour" in Twinlink; its parameters: Property'),
    ("unknown property", dict(Property="nope"), ValueError,
     'the graph has no property "nope"; its properties: club'),
    ("default property missing", dict(), ValueError,
     r'no property "viewMetric" \(the default of parameter "Property"; choose one with '
     r'Property=NAME\)'),
    ("property given as a number", dict(Property=3), TypeError,
     'parameter "Property" takes the name of a property, not int'),
]


@pytest.mark.parametrize("name,arguments,error,message", RUN_ERRORS,
                         ids=[c[0] for c in RUN_ERRORS])
def test_run_errors_leave_the_graph_unchanged(name, arguments, error, message):
    g = small_graph(["a", "a", "a"])
    algorithm = arguments.pop("algorithm", "Twinlink")
    with pytest.raises(error, match=message):
        korvane.run(algorithm, g, **arguments)
    assert g.number_of_edges() == 0
    assert [p for p, _ in g.properties()] == ["club"]


def test_a_failed_run_raises_with_the_plugins_message():
    g = small_graph(["a", "a"])
    g.set_edge_value("addEdgeProperty", g.add_edge(0, 1), 7)  # not a string property
    with pytest.raises(RuntimeError, match='the run of Twinlink failed: the graph\'s property '
                       '"addEdgeProperty" holds values of type "integer"'):
        korvane.run("Twinlink", g, Property="club")
    assert g.number_of_edges() == 1


def test_viewmetric_is_the_default_property():
    g = small_graph(["x", "x"], name="viewMetric")
    korvane.run("Twinlink", g)
    assert g.edge_values("addEdgeProperty") == ["viewMetric"]


def test_progress_callback_sees_the_reports():
    g = small_graph([str(i % 10) for i in range(5000)])
    seen = []
    korvane.run("Twinlink", g, Property="club", progress=lambda s, t, c: seen.append((s, t, c)))
    assert seen, "no progress reported"
    assert all(t == 5000 and c == "Partitioning nodes..." for _, t, c in seen)
    steps = [s for s, _, _ in seen]
    assert steps == sorted(steps) and steps[-1] <= 5000


def test_load_plugins_from_a_folder_without_plugins_loads_nothing(tmp_path):
    assert korvane.load_plugins(str(tmp_path)) == []
    (tmp_path / "libbroken.so").write_bytes(b"not a library")
    with pytest.warns(RuntimeWarning, match="cannot load plug-in library .*libbroken.so"):
        korvane.load_plugins(str(tmp_path))
