#!/usr/bin/env python3
"""End-to-end tests of the korvane command line: they run the built executable.

    python3 test_korvane.py --korvane PATH --plugins DIR --examples DIR [unittest arguments]

Every invocation of korvane goes through the command in KORVANE_TEST_WRAPPER when it is set, e.g.
KORVANE_TEST_WRAPPER="valgrind --error-exitcode=99 --leak-check=full". Results are compared with
references computed here from the input files, by readers of our own (graphs.py) and, where it is
installed, by networkx.
"""

import argparse
import collections
import fcntl
import html
import os
import re
import resource
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import graphs  # noqa: E402

try:
    import networkx
except ImportError:  # the interoperability tests are skipped
    networkx = None
try:
    import igraph
except ImportError:  # the igraph interoperability tests are skipped
    igraph = None

KORVANE = None
PLUGINS = None
EXAMPLES = None
WRAPPER = shlex.split(os.environ.get("KORVANE_TEST_WRAPPER", ""))
# Generous: under valgrind every run is tens of times slower.
TIMEOUT = float(os.environ.get("KORVANE_TEST_TIMEOUT", "600"))

SUMMARY = re.compile(r'^korvane: Twinlink by "(?P<property>[^"]*)": (?P<nodes>\d+) nodes, '
                     r'(?P<added>\d+) edges added, (?P<groups>\d+) groups, largest '
                     r'(?P<largest>\d+), [0-9.]+ s$', re.M)
ERROR_WITH_POSITION = r"^korvane: {file}:(?P<line>\d+):(?P<column>\d+): error: \S"


def environment(extra=None):
    env = dict(os.environ)
    env["KORVANE_PLUGIN_PATH"] = PLUGINS
    env.update(extra or {})
    return env


def korvane(*args, stdin=None, env=None, executable=None):
    """Runs korvane; answers the CompletedProcess with text stdout and stderr."""
    command = WRAPPER + [executable or KORVANE] + [str(a) for a in args]
    return subprocess.run(command, input=stdin, capture_output=True, text=True,
                          env=env or environment(), timeout=TIMEOUT)


def example(name):
    return os.path.join(EXAMPLES, name)


def read_file(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write_file(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def read_any(path, edges_path=None, fmt=None):
    """Reads a graph file with our own readers; csv takes its edge table from edges_path."""
    fmt = fmt or os.path.splitext(path)[1].lstrip(".")
    if fmt == "graphml":
        return graphs.read_graphml(read_file(path))
    if fmt == "json":
        return graphs.read_json(read_file(path))
    if fmt == "gml":
        return graphs.read_gml(read_file(path))
    if fmt == "gexf":
        return graphs.read_gexf(read_file(path))
    if fmt == "csv":
        edges_path = edges_path or path[:-4] + ".edges.csv"
        return graphs.read_csv(read_file(path), read_file(edges_path))
    raise ValueError(fmt)


def reference_run(graph, attribute):
    """What a Twinlink run adds: every two nodes with the same text, earlier -> later."""
    groups = collections.OrderedDict()
    for node in graph.nodes:
        value = graph.node_attrs[node].get(attribute)
        groups.setdefault(value, []).append(node)
    added = collections.Counter()
    for members in groups.values():
        for i, a in enumerate(members):
            for b in members[i + 1:]:
                added[(a, b, attribute)] += 1
    sizes = [len(m) for m in groups.values()]
    return added, len(groups), max(sizes, default=0)


def temporaries(folder):
    return [f for f in os.listdir(folder) if ".korvane-" in f]


class Case(unittest.TestCase):
    """A test with a scratch folder of its own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvane-e2e-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertExit(self, result, code):
        self.assertEqual(result.returncode, code,
                         "exit %d, expected %d; stderr:\n%s" % (result.returncode, code,
                                                                 result.stderr))

    def assertOneErrorLine(self, result, pattern):
        """The failure is told in exactly one error line, matching pattern."""
        errors = [l for l in result.stderr.splitlines() if ": error: " in l]
        self.assertEqual(len(errors), 1, result.stderr)
        self.assertRegex(errors[0], pattern)
        message = errors[0].split(": error: ", 1)[1]
        self.assertFalse(message.endswith("."), errors[0])
        self.assertFalse(message[:1].isupper() and message[1:2].islower(), errors[0])
        return errors[0]

    def with_devices(self, script, **variables):
        """Runs script in a private mount namespace where $D is a tmpfs holding the character
        devices null and full, made there for the test: the machine's own /dev is never used."""
        reason = device_namespace_missing()
        if reason:
            self.skipTest(reason)
        devices = self.path("dev")
        os.mkdir(devices)
        setup = ('mount -t tmpfs korvane-test "$D" && mknod "$D/null" c 1 3 && '
                 'mknod "$D/full" c 1 7 || exit 99\n')
        result = shell(setup + script, variables=dict(variables, D=devices),
                       prefix=["unshare", "-m"])
        self.assertNotEqual(result.returncode, 99, result.stderr)
        return result

    def assertNothingWritten(self, sentinels=()):
        """No temporary file is left, and every sentinel file still holds its text."""
        self.assertEqual(temporaries(self.dir), [])
        for path, text in sentinels:
            self.assertEqual(read_file(path), text, path)


class ExampleRuns(Case):
    """Twinlink on the bundled example, from and to every format, against the reference."""

    INPUTS = [
        ("graphml", ["collaboration.graphml"]),
        ("csv", ["collaboration.csv", "--edges", "collaboration.edges.csv"]),
        ("json", ["collaboration.json"]),
    ]

    def run_example(self, input_args, output, *extra):
        args = ["run", "Twinlink"] + [example(a) if a.startswith("collaboration") else a
                                      for a in input_args]
        return korvane(*args, "-p", "Property=department", "-o", output, *extra)

    def test_every_input_and_output_format(self):
        source = read_any(example("collaboration.graphml"))
        expected, groups, largest = reference_run(source, "department")
        original = collections.Counter((s, t, None) for s, t, _ in source.edges)
        for in_name, input_args in self.INPUTS:
            for out_format in ("graphml", "csv", "json"):
                with self.subTest(input=in_name, output=out_format):
                    output = self.path("out-%s.%s" % (in_name, out_format))
                    result = self.run_example(input_args, output)
                    self.assertExit(result, 0)
                    summary = SUMMARY.search(result.stderr)
                    self.assertIsNotNone(summary, result.stderr)
                    self.assertEqual(int(summary["nodes"]), len(source.nodes))
                    self.assertEqual(int(summary["added"]), sum(expected.values()))
                    self.assertEqual(int(summary["groups"]), groups)
                    self.assertEqual(int(summary["largest"]), largest)
                    self.assertEqual(result.stdout, "")

                    result_graph = read_any(output)
                    self.assertEqual(result_graph.nodes, source.nodes)
                    self.assertEqual(result_graph.node_attrs, source.node_attrs)
                    self.assertEqual(result_graph.edge_multiset("addEdgeProperty"),
                                     original + expected)
        self.assertEqual(temporaries(self.dir), [])

    def test_dot_output_draws_every_edge(self):
        output = self.path("out.dot")
        result = self.run_example(["collaboration.graphml"], output)
        self.assertExit(result, 0)
        source = read_any(example("collaboration.graphml"))
        expected, _, _ = reference_run(source, "department")
        text = read_file(output)
        edges = re.findall(r'^\s*"[^"]*"\s*(?:->|--)\s*"[^"]*"', text, re.M)
        self.assertEqual(len(edges), len(source.edges) + sum(expected.values()))

    def test_without_output_only_the_summary(self):
        result = korvane("run", "Twinlink", example("collaboration.graphml"),
                         "-p", "Property=city")
        self.assertExit(result, 0)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        source = read_any(example("collaboration.graphml"))
        expected, groups, largest = reference_run(source, "city")
        summary = SUMMARY.search(result.stderr)
        self.assertEqual((summary["property"], int(summary["added"]), int(summary["groups"]),
                          int(summary["largest"])),
                         ("city", sum(expected.values()), groups, largest))
        self.assertEqual(os.listdir(self.dir), [])

    def test_integer_property_groups_by_its_text(self):
        output = self.path("out.json")
        result = korvane("run", "Twinlink", example("collaboration.json"), "-p", "Property=since",
                         "-o", output)
        self.assertExit(result, 0)
        source = read_any(example("collaboration.json"))
        expected, _, _ = reference_run(source, "since")
        added = {k: v for k, v in read_any(output).edge_multiset("addEdgeProperty").items()
                 if k[2] is not None}
        self.assertEqual(added, dict(expected))

    def test_stdin_to_stdout(self):
        text = read_file(example("collaboration.graphml"))
        result = korvane("run", "Twinlink", "-", "--from", "graphml", "-p", "Property=area",
                         "-o", "-", "--to", "json", stdin=text)
        self.assertExit(result, 0)
        source = graphs.read_graphml(text)
        expected, _, _ = reference_run(source, "area")
        added = {k: v for k, v in graphs.read_json(result.stdout)
                 .edge_multiset("addEdgeProperty").items() if k[2] is not None}
        self.assertEqual(added, dict(expected))

    def test_csv_to_stdout_with_edge_table_file(self):
        edges = self.path("edges.csv")
        result = korvane("run", "Twinlink", example("collaboration.graphml"), "-p",
                         "Property=role", "-o", "-", "--to", "csv", "--edges-output", edges)
        self.assertExit(result, 0)
        graph = graphs.read_csv(result.stdout, read_file(edges))
        source = read_any(example("collaboration.graphml"))
        expected, _, _ = reference_run(source, "role")
        self.assertEqual(graph.nodes, source.nodes)
        self.assertEqual(len(graph.edges), len(source.edges) + sum(expected.values()))

    def test_viewmetric_is_the_default_property(self):
        graph = ('<?xml version="1.0"?><graphml xmlns="http://graphml.graphdrawing.org/xmlns">'
                 '<key id="v" for="node" attr.name="viewMetric" attr.type="string"/>'
                 '<graph edgedefault="directed">'
                 '<node id="a"><data key="v">x</data></node>'
                 '<node id="b"><data key="v">y</data></node>'
                 '<node id="c"><data key="v">x</data></node>'
                 '<node id="d"><data key="v">x</data></node></graph></graphml>')
        write_file(self.path("g.graphml"), graph)
        result = korvane("run", "Twinlink", self.path("g.graphml"), "-o", self.path("o.graphml"))
        self.assertExit(result, 0)
        out = read_any(self.path("o.graphml"))
        self.assertEqual(out.edge_multiset("addEdgeProperty"),
                         {("a", "c", "viewMetric"): 1, ("a", "d", "viewMetric"): 1,
                          ("c", "d", "viewMetric"): 1})


class Conversions(Case):
    """convert reads and writes with no run: nothing is lost in a round trip."""

    def assertSameGraph(self, a, b):
        self.assertEqual(a.nodes, b.nodes)
        self.assertEqual(a.node_attrs, b.node_attrs)
        self.assertEqual(a.edges, b.edges)
        self.assertEqual(a.edge_ids, b.edge_ids)
        self.assertEqual(a.directed, b.directed)

    @staticmethod
    def named_by_label(graph):
        """A graph that went through GML names its nodes by the label GML kept their ids in."""
        key = "Label" if graph.nodes and "Label" in graph.node_attrs[graph.nodes[0]] else "label"
        if not graph.nodes or any(key not in graph.node_attrs[n] for n in graph.nodes):
            return graph
        names = {n: str(graph.node_attrs[n][key]) for n in graph.nodes}
        named = graphs.Graph(graph.directed)
        for n in graph.nodes:
            named.add_node(names[n], {k: v for k, v in graph.node_attrs[n].items() if k != key})
        for (s, t, attrs), edge_id in zip(graph.edges, graph.edge_ids):
            named.add_edge(names[s], names[t], attrs, edge_id)
        return named

    def test_round_trips(self):
        source = read_any(example("collaboration.graphml"))
        for chain in (["json"], ["csv"], ["gml"], ["gexf"], ["json", "csv"], ["csv", "json"],
                      ["gml", "json"], ["csv", "gml"], ["json", "gml", "csv"], ["gexf", "gml"],
                      ["gml", "gexf"], ["csv", "gexf", "json"]):
            with self.subTest(chain=chain):
                current = example("collaboration.graphml")
                files = [current]
                for fmt in chain + ["graphml"]:
                    target = self.path("step%d.%s" % (len(files), fmt))
                    args = ["convert", current, target]
                    if current.endswith(".csv"):
                        args += ["--edges", current[:-4] + ".edges.csv"]
                    result = korvane(*args)
                    self.assertExit(result, 0)
                    self.assertEqual(result.stdout, "")
                    files.append(target)
                    current = target
                    self.assertSameGraph(self.named_by_label(read_any(target)), source)

    def test_same_format_is_stable(self):
        for name, args in (("graphml", []), ("json", []),
                           ("csv", ["--edges", example("collaboration.edges.csv")]), ("gml", []),
                           ("gexf", []), ("gexf", ["--gexf-version", "1.2"])):
            with self.subTest(format=name, args=args):
                first, second = self.path("a." + name), self.path("b." + name)
                given = "graphml" if name in ("gml", "gexf") else name
                self.assertExit(korvane("convert", example("collaboration." + given), first,
                                        *args), 0)
                more = ["--edges", first[:-4] + ".edges.csv"] if name == "csv" else args
                self.assertExit(korvane("convert", first, second, *more), 0)
                self.assertEqual(read_file(first), read_file(second))

    def test_separator_and_tsv(self):
        tsv = self.path("g.tsv")
        self.assertExit(korvane("convert", example("collaboration.graphml"), tsv), 0)
        self.assertTrue(os.path.exists(self.path("g.edges.tsv")))
        self.assertIn("\t", read_file(tsv).splitlines()[0])
        # A .tsv table is read with tabs; --sep is the separator of the .csv ones written.
        semi = self.path("g.csv")
        self.assertExit(korvane("convert", tsv, semi, "--edges", self.path("g.edges.tsv"),
                                "--sep", ";"), 0)
        self.assertTrue(read_file(semi).startswith("Id;"))
        graph = graphs.read_csv(read_file(semi), read_file(self.path("g.edges.csv")), ";")
        source = read_any(example("collaboration.graphml"))
        self.assertEqual(graph.node_attrs, source.node_attrs)
        self.assertEqual(graph.edges, source.edges)

    def test_column_type(self):
        nodes = "Id,code\na,007\nb,7\n"
        write_file(self.path("n.csv"), nodes)
        out = self.path("o.graphml")
        self.assertExit(korvane("convert", self.path("n.csv"), out, "--column-type",
                                "code=string"), 0)
        text = read_file(out)
        self.assertIn("007", text)
        self.assertRegex(text, r'attr\.name="code"[^>]*attr\.type="string"|'
                               r'attr\.type="string"[^>]*attr\.name="code"')


# (name, file name, contents, exit code, expected line or None). Each input is rejected with one
# error line naming the file and a position.
MALFORMED = [
    ("graphml not well-formed", "bad.graphml",
     '<?xml version="1.0"?>\n<graphml>\n<graph edgedefault="directed">\n<node id="a">\n'
     '</graph>\n</graphml>\n', 65, None),
    ("graphml edge to a missing node", "bad.graphml",
     '<graphml>\n<graph edgedefault="directed">\n<node id="a"/>\n'
     '<edge source="a" target="zz"/>\n</graph>\n</graphml>\n', 65, 4),
    ("graphml duplicate node", "bad.graphml",
     '<graphml>\n<graph edgedefault="directed">\n<node id="a"/>\n<node id="a"/>\n'
     '</graph>\n</graphml>\n', 65, 4),
    ("graphml undeclared key", "bad.graphml",
     '<graphml>\n<graph edgedefault="directed">\n<node id="a">\n<data key="nope">1</data>\n'
     '</node>\n</graph>\n</graphml>\n', 65, 4),
    ("graphml bad integer", "bad.graphml",
     '<graphml>\n<key id="k" for="node" attr.name="n" attr.type="int"/>\n'
     '<graph edgedefault="directed">\n<node id="a">\n<data key="k">12x</data>\n</node>\n'
     '</graph>\n</graphml>\n', 65, 5),
    ("graphml bad boolean", "bad.graphml",
     '<graphml>\n<key id="k" for="node" attr.name="b" attr.type="boolean"/>\n'
     '<graph edgedefault="directed">\n<node id="a">\n<data key="k">maybe</data>\n</node>\n'
     '</graph>\n</graphml>\n', 65, 5),
    ("graphml hyperedge", "bad.graphml",
     '<graphml>\n<graph edgedefault="directed">\n<node id="a"/>\n'
     '<hyperedge><endpoint node="a"/></hyperedge>\n</graph>\n</graphml>\n', 65, 4),
    ("graphml empty file", "bad.graphml", "", 65, None),
    ("csv wrong field count", "bad.csv", "Id,dept\na,x\nb,y,z\n", 65, 3),
    ("csv without Id", "bad.csv", "Name,dept\na,x\n", 65, 1),
    ("csv duplicate header", "bad.csv", "Id,dept,DEPT\na,x,y\n", 65, 1),
    ("csv unterminated quote", "bad.csv", 'Id,dept\na,"x\nb,y\n', 65, None),
    ("json syntax", "bad.json", '{"nodes": [\n{"id": "a"},\n{"id": }\n]}\n', 65, 3),
    ("json link to missing node", "bad.json",
     '{"directed": true, "nodes": [{"id": "a"}],\n "links": [{"source": "a", "target": "b"}]}\n',
     65, None),
    ("gml edge to an unknown id", "bad.gml",
     'graph [\n  node [ id 1 dept "x" ]\n  edge [ source 1 target 2 ]\n]\n', 65, 3),
    ("gml duplicate id", "bad.gml", 'graph [\n  node [ id 1 ]\n  node [ id 1 ]\n]\n', 65, 3),
    ("gml unterminated string", "bad.gml", 'graph [\n  node [ id 1 dept "x ]\n]\n', 65, 2),
    ("gml unterminated list", "bad.gml", 'graph [\n  node [ id 1 dept "x" ]\n', 65, 1),
    ("gml key without a value", "bad.gml", 'graph [\n  node [ id 1 dept ]\n]\n', 65, 2),
    ("gexf edge to a missing node", "bad.gexf",
     '<gexf version="1.3">\n<graph defaultedgetype="directed">\n<nodes><node id="a"/></nodes>\n'
     '<edges><edge source="a" target="zz"/></edges>\n</graph>\n</gexf>\n', 65, 4),
    ("gexf bad attvalue", "bad.gexf",
     '<gexf>\n<graph>\n<attributes class="node"><attribute id="0" title="n" type="integer"/>'
     '</attributes>\n<nodes><node id="a">\n<attvalues><attvalue for="0" value="one"/>'
     '</attvalues></node></nodes>\n</graph>\n</gexf>\n', 65, 5),
    ("gexf forbidden character reference", "bad.gexf",
     '<gexf>\n<graph>\n<nodes><node id="a&#0;"/></nodes>\n</graph>\n</gexf>\n', 65, 3),
    ("gexf not well-formed", "bad.gexf", '<gexf>\n<graph>\n<nodes>\n</graph>\n</gexf>\n', 65,
     None),
]


class MalformedInputs(Case):
    def test_table(self):
        for name, file_name, contents, code, line in MALFORMED:
            with self.subTest(name):
                source = self.path(file_name)
                write_file(source, contents)
                output = self.path("out.graphml")
                write_file(output, "sentinel")
                result = korvane("run", "Twinlink", source, "-p", "Property=dept", "-o", output)
                self.assertExit(result, code)
                error = self.assertOneErrorLine(
                    result, ERROR_WITH_POSITION.format(file=re.escape(source)))
                if line is not None:
                    self.assertEqual(int(re.match(ERROR_WITH_POSITION.format(
                        file=re.escape(source)), error)["line"]), line, error)
                self.assertNothingWritten([(output, "sentinel")])
                os.remove(source)

    def test_bad_edge_table_names_its_own_file(self):
        write_file(self.path("n.csv"), "Id,dept\na,x\nb,x\n")
        write_file(self.path("e.csv"), "Source,Target\na,b\na,ghost\n")
        result = korvane("convert", self.path("n.csv"), self.path("o.json"),
                         "--edges", self.path("e.csv"))
        self.assertExit(result, 65)
        error = self.assertOneErrorLine(result, ERROR_WITH_POSITION.format(
            file=re.escape(self.path("e.csv"))))
        self.assertIn(":3:", error)
        self.assertFalse(os.path.exists(self.path("o.json")))

    def test_unreadable_inputs(self):
        os.mkdir(self.path("folder.graphml"))
        for name, source in (("missing", self.path("missing.graphml")),
                             ("folder", self.path("folder.graphml"))):
            with self.subTest(name):
                result = korvane("convert", source, self.path("o.json"))
                self.assertExit(result, 66)
                self.assertOneErrorLine(result, "^korvane: %s: error: cannot read: "
                                        % re.escape(source))
                self.assertFalse(os.path.exists(self.path("o.json")))
        result = korvane("convert", self.path("n.csv"), self.path("o.json"), "--edges",
                         self.path("missing.csv"))
        self.assertExit(result, 66)


class CommandLine(Case):
    """Usage errors exit 2 with one line; help and version go to stdout."""

    def test_usage_errors(self):
        g = example("collaboration.graphml")
        cases = [
            ("unknown algorithm", ["run", "Nope", g], r"no algorithm \"Nope\".*Twinlink"),
            ("unknown parameter", ["run", "Twinlink", g, "-p", "Colour=red"],
             r"no parameter \"Colour\" in Twinlink; its parameters: Property$"),
            ("missing property", ["run", "Twinlink", g, "-p", "Property=salary"],
             r"collaboration\.graphml: error: the graph has no property \"salary\"; its "
             r"properties: .*department.*city"),
            ("default property missing", ["run", "Twinlink", g],
             r"no property \"viewMetric\".*-p Property=NAME.*department"),
            ("parameter without =", ["run", "Twinlink", g, "-p", "Property"], r"NAME=VALUE"),
            ("parameter twice", ["run", "Twinlink", g, "-p", "Property=city", "-p",
                                 "Property=area"], r"given twice"),
            ("bad max-edges", ["run", "Twinlink", g, "--max-edges", "-5"], r"--max-edges"),
            ("no threads", ["run", "Twinlink", g, "--threads", "0"], r"--threads.*\"0\""),
            ("threads not a number", ["convert", g, self.path("x.json"), "--threads", "all"],
             r"--threads takes a whole number"),
            ("unknown format", ["convert", g, self.path("x.out")], r"--to FORMAT"),
            ("stdin without --from", ["convert", "-", self.path("x.json")], r"--from"),
            ("bad --from", ["convert", g, self.path("x.json"), "--from", "xls"],
             r"unknown format \"xls\""),
            ("dot input", ["convert", self.path("x.dot"), self.path("x.json")], r"dot"),
            ("csv to stdout without edge table", ["convert", g, "-", "--to", "csv"],
             r"--edges-output"),
            ("edges for graphml", ["convert", g, self.path("x.json"), "--edges", "e.csv"],
             r"--edges is for csv"),
            ("bad separator", ["convert", g, self.path("x.csv"), "--sep", "ab"], r"--sep"),
            ("bad gexf version", ["convert", g, self.path("x.gexf"), "--gexf-version", "1.1"],
             r"--gexf-version takes 1.3 or 1.2"),
            ("gexf version for json", ["convert", g, self.path("x.json"), "--gexf-version",
                                       "1.2"], r"--gexf-version is for gexf"),
            ("bad column type", ["convert", self.path("n.csv"), self.path("x.json"),
                                 "--column-type", "a=date"], r"--column-type"),
            ("cli11: unknown option", ["run", "Twinlink", g, "--colour"], r"colour"),
            ("cli11: no command", [], r"subcommand"),
            ("cli11: missing input", ["run", "Twinlink"], r"INPUT"),
            ("progress and quiet", ["run", "Twinlink", g, "--progress", "--quiet"], r"quiet"),
        ]
        for name, args, pattern in cases:
            with self.subTest(name):
                result = korvane(*args)
                self.assertExit(result, 2)
                self.assertOneErrorLine(result, pattern)
                self.assertEqual(result.stdout, "")
        self.assertEqual(os.listdir(self.dir), [])

    def test_help_and_version(self):
        for args in (["--help"], ["run", "--help"], ["convert", "--help"]):
            with self.subTest(args=args):
                result = korvane(*args)
                self.assertExit(result, 0)
                self.assertIn("Usage", result.stdout)
                self.assertEqual(result.stderr, "")
        result = korvane("--help")
        for code in ("0", "1", "2", "65", "66", "69", "73", "74", "130"):
            self.assertRegex(result.stdout, r"(?m)^\s+%s\s+\S" % code)
        result = korvane("--version")
        self.assertExit(result, 0)
        self.assertRegex(result.stdout, r"^korvane 4\.8\.\d+\n$")


class MissingValues(Case):
    """Nodes the file gave no value for the run's property are not joined under the type's
    default text, unless --include-missing asks for it."""

    GRAPHML = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
        '<key id="d" for="node" attr.name="dept" attr.type="string"/>\n'
        '<key id="y" for="node" attr.name="year" attr.type="int"/>\n'
        '<key id="w" for="edge" attr.name="weight" attr.type="double"/>\n'
        '<graph edgedefault="undirected">\n'
        '<node id="a"><data key="d">sales</data><data key="y">0</data></node>\n'
        '<node id="b"/>\n<node id="c"/>\n'
        '<node id="d"><data key="d"></data><data key="y">2020</data></node>\n'
        '<node id="e"><data key="d">sales</data></node>\n'
        '<edge source="a" target="b"><data key="w">1</data></edge>\n'
        '</graph>\n</graphml>\n')

    def test_table(self):
        import json
        source = self.path("g.graphml")
        write_file(source, self.GRAPHML)
        cases = [
            # property, options, exit, added pairs, summary text
            # d's empty text is a value: it is grouped, alone; b and c have none
            ("dept", [], 0, [["a", "e"]], "2 nodes without a value left out"),
            ("dept", ["--include-missing"], 0, [["a", "e"], ["b", "c"], ["b", "d"], ["c", "d"]],
             None),
            # a's 0 is a value, and no other node holds it
            ("year", [], 0, [], "3 nodes without a value left out"),
            ("year", ["--include-missing"], 0, [["a", "b"], ["a", "c"], ["a", "e"],
                                               ["b", "c"], ["b", "e"], ["c", "e"]], None),
        ]
        for prop, extra, code, pairs, summary in cases:
            with self.subTest(prop=prop, extra=extra):
                output = self.path("out.json")
                result = korvane("run", "Twinlink", source, "-p", "Property=" + prop,
                                 "-o", output, *extra)
                self.assertExit(result, code)
                with open(output) as f:
                    data = json.load(f)
                added = sorted(sorted([l["source"], l["target"]]) for l in data["links"]
                               if l.get("addEdgeProperty") == prop)
                self.assertEqual(added, sorted(pairs))
                if summary:
                    self.assertIn(summary, result.stderr)
                else:
                    self.assertNotIn("left out", result.stderr)

    def test_an_edge_property_is_refused_with_the_node_properties(self):
        source = self.path("g.graphml")
        write_file(source, self.GRAPHML)
        result = korvane("run", "Twinlink", source, "-p", "Property=weight")
        self.assertExit(result, 2)
        self.assertOneErrorLine(result, r'property "weight" is declared for edges only.*'
                                        r'the node properties: dept, year$')


class Guard(Case):
    """The edge guard counts what Twinlink would add and refuses above --max-edges."""

    def test_limit(self):
        source = read_any(example("collaboration.graphml"))
        expected, _, _ = reference_run(source, "department")
        count = sum(expected.values())
        output = self.path("out.graphml")
        write_file(output, "sentinel")
        result = korvane("run", "Twinlink", example("collaboration.graphml"), "-p",
                         "Property=department", "-o", output, "--max-edges", count - 1)
        self.assertExit(result, 1)
        line = self.assertOneErrorLine(result, r"would add %d edges.*--max-edges" % count)
        self.assertIn(str(count - 1), line)
        self.assertNothingWritten([(output, "sentinel")])

        result = korvane("run", "Twinlink", example("collaboration.graphml"), "-p",
                         "Property=department", "-o", output, "--max-edges", count)
        self.assertExit(result, 0)
        self.assertEqual(int(SUMMARY.search(result.stderr)["added"]), count)

    def test_default_limit_refuses_a_huge_clique(self):
        # 20000 nodes with one value: 199990000 edges, above the default of 100000000.
        write_file(self.path("n.csv"), "Id,g\n" + "".join("n%d,same\n" % i for i in range(20000)))
        result = korvane("run", "Twinlink", self.path("n.csv"), "-p", "Property=g")
        self.assertExit(result, 1)
        self.assertOneErrorLine(result, r"would add 199990000 edges.*largest of 20000.*"
                                        r"limit of 100000000.*--max-edges")


class RunFailures(Case):
    def test_failed_run_writes_nothing(self):
        # An integer "addEdgeProperty" cannot take the labels: the plug-in refuses the run.
        write_file(self.path("n.csv"), "Id,g,addEdgeProperty\na,x,1\nb,x,2\n")
        output = self.path("o.json")
        write_file(output, "sentinel")
        result = korvane("run", "Twinlink", self.path("n.csv"), "-p", "Property=g", "-o", output,
                         "--column-type", "addEdgeProperty=integer")
        self.assertExit(result, 1)
        self.assertOneErrorLine(result, r"^korvane: error: the run of Twinlink failed: .*"
                                        r"addEdgeProperty")
        self.assertNothingWritten([(output, "sentinel")])


class Outputs(Case):
    def test_unwritable_outputs(self):
        os.mkdir(self.path("folder.json"))
        for name, output, extra in (
                ("missing folder", self.path("no/such/o.json"), []),
                ("target is a folder", self.path("folder.json"), []),
                ("edge table in a missing folder", self.path("o.csv"),
                 ["--edges-output", self.path("no/e.csv")])):
            with self.subTest(name):
                result = korvane("convert", example("collaboration.graphml"), output, *extra)
                self.assertExit(result, 73)
                self.assertOneErrorLine(result, r"^korvane: .*: error: cannot ")
                # Both CSV tables are renamed only when both are written.
                self.assertFalse(os.path.exists(self.path("o.csv")))
                self.assertEqual(temporaries(self.dir), [])
                self.assertTrue(os.path.isdir(self.path("folder.json")))

    def test_formula_cells_are_kept_or_escaped_on_request(self):
        # A spreadsheet runs =, +, - and @ cells; signed numbers are data, not formulas.
        source = self.path("n.csv")
        write_file(source, 'Id,note\na,=HYPERLINK(B2)\nb,-3\nc,@cmd\n')
        for extra, cells in (([], ["=HYPERLINK(B2)", "-3", "@cmd"]),
                             (["--csv-escape-formulas"], ["'=HYPERLINK(B2)", "-3", "'@cmd"])):
            with self.subTest(extra=extra):
                output = self.path("o.csv")
                result = korvane("convert", source, output, *extra)
                self.assertExit(result, 0)
                warnings = [l for l in result.stderr.splitlines() if ": warning: " in l]
                self.assertEqual(len(warnings), 1, result.stderr)
                self.assertIn("2 cells of the node table", warnings[0])
                rows = read_file(output).splitlines()[1:]
                self.assertEqual([r.split(",", 1)[1] for r in rows], cells)
        result = korvane("convert", source, self.path("o.json"), "--csv-escape-formulas")
        self.assertExit(result, 2)
        self.assertOneErrorLine(result, r"--csv-escape-formulas is for csv output only")

    def test_existing_output_is_replaced_with_its_mode(self):
        output = self.path("o.json")
        write_file(output, "old")
        os.chmod(output, 0o640)
        self.assertExit(korvane("convert", example("collaboration.graphml"), output), 0)
        self.assertEqual(os.stat(output).st_mode & 0o777, 0o640)
        self.assertEqual(len(read_any(output).nodes), 320)

    def test_write_failing_midway_leaves_every_target(self):
        # The node table fits under the file size limit, the edge table (190000 edges) does not:
        # its write fails after the first blocks, and neither table is renamed into place.
        source = self.path("n.csv")
        large_csv(source, 20000, 20)
        nodes_out, edges_out = self.path("o.csv"), self.path("o.edges.csv")
        write_file(nodes_out, "sentinel")
        write_file(edges_out, "sentinel")

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead

        command = WRAPPER + [KORVANE, "run", "Twinlink", source, "-p", "Property=g", "-o",
                             nodes_out]
        result = subprocess.run(command, capture_output=True, text=True, env=environment(),
                                timeout=TIMEOUT, preexec_fn=limit_file_size)
        self.assertExit(result, 73)
        self.assertOneErrorLine(result, r"o\.edges\.csv: error: cannot write: file too large$")
        self.assertNothingWritten([(nodes_out, "sentinel"), (edges_out, "sentinel")])


def large_csv(path, nodes, group_size):
    """A node table of nodes nodes in groups of group_size equal values of column g."""
    with open(path, "w") as f:
        f.write("Id,g\n")
        for i in range(nodes):
            f.write("n%d,v%d\n" % (i, i // group_size))


def quoted_csv(path, nodes, group_size, spoil=False):
    """A node table the way a spreadsheet saves one, quoting its cells every way it does:
    separators, doubled quotes and line breaks inside quotes, CRLF line ends, a byte order mark,
    no line break after the last row. spoil repeats an id far into it, and breaks a quoted cell
    after that."""
    notes = ['plain', '"a, b"', '"say ""hi"""', '"two\r\nlines"', '" padded "', '""', '',
             '"x""\r\n""y"', '"n1,v0\r\nn2,v0"']
    rows = ["n%d,v%d,%s" % (i, i // group_size, notes[(i * 7) % len(notes)])
            for i in range(nodes)]
    if spoil:
        rows[nodes * 3 // 4] = "n%d,v,x" % (nodes // 5)
        rows[nodes * 7 // 8] = 'n%d,v,"x"y' % nodes
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbfId,g,note\r\n" + "\r\n".join(rows).encode())


def current_syscall(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()
    except OSError:
        return None


class Interrupt(Case):
    """Ctrl-C exits 130 and writes nothing, whenever it comes."""

    def start(self, *args, **kwargs):
        command = WRAPPER + [KORVANE] + [str(a) for a in args]
        return subprocess.Popen(command, env=environment(), stderr=subprocess.PIPE, **kwargs)

    def finish(self, process):
        """Waits for the end (korvane's standard input, if a pipe, stays open until then)."""
        try:
            err = process.stderr.read()
            process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            raise
        finally:
            process.stderr.close()
            if process.stdin:
                process.stdin.close()
        return process.returncode, err.decode("utf-8", "replace")

    def test_during_the_run(self):
        source = self.path("big.csv")
        large_csv(source, 200000, 10)
        output = self.path("out.csv")
        process = self.start("run", "Twinlink", source, "-p", "Property=g", "-o", output,
                             "--progress")
        # The bar shows the plug-in's comment as soon as it sets it: the run has begun.
        seen = b""
        while b"Partitioning nodes..." not in seen:
            chunk = os.read(process.stderr.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
        self.assertIn(b"Partitioning nodes...", seen)
        process.send_signal(signal.SIGINT)
        code, err = self.finish(process)
        self.assertEqual(code, 130, seen.decode() + err)
        self.assertIn("interrupted", seen.decode() + err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.csv"])

    def test_while_writing(self):
        # 2500 nodes of one value: 3123750 edges, a few hundred megabytes of GraphML, streamed
        # into a temporary file that the signal must remove. SIGTERM and SIGHUP are Ctrl-C's.
        source = self.path("big.csv")
        large_csv(source, 2500, 2500)
        output = self.path("out.graphml")
        for sent, code, line in ((signal.SIGINT, 130, "interrupted; nothing written"),
                                 (signal.SIGTERM, 143, "terminated (SIGTERM); nothing written"),
                                 (signal.SIGHUP, 129, "hung up (SIGHUP); nothing written")):
            with self.subTest(sent.name):
                process = self.start("run", "Twinlink", source, "-p", "Property=g", "-o", output)
                deadline = time.monotonic() + TIMEOUT
                while not temporaries(self.dir) and process.poll() is None and \
                        time.monotonic() < deadline:
                    time.sleep(0.001)
                process.send_signal(sent)
                exit_code, err = self.finish(process)
                self.assertEqual(exit_code, code, err)
                self.assertIn(line, err)
                self.assertEqual(os.listdir(self.dir), ["big.csv"])

    def test_while_reading(self):
        output = self.path("out.json")
        process = self.start("run", "Twinlink", "-", "--from", "csv", "-p", "Property=g", "-o",
                             output, stdin=subprocess.PIPE)
        process.stdin.write(b"Id,g\n" + b"".join(b"n%d,x\n" % i for i in range(1000)))
        process.stdin.flush()
        # Wait until korvane itself blocks reading its standard input (read(0, ...)).
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            call = current_syscall(process.pid)
            if call is None:
                time.sleep(1.0)  # no /proc/PID/syscall here: give it time to start
                break
            if call[:2] == ["0", "0x0"]:
                break
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        code, err = self.finish(process)
        self.assertEqual(code, 130, err)
        self.assertEqual(os.listdir(self.dir), [])


def large_graphml(path, nodes, group_size):
    """A GraphML file as yEd writes them, of nodes nodes in groups of group_size equal values of
    key g: escaped texts, an internal entity, typed keys with values left out and a default,
    graphics kept as XML, attributes the graph model has no place for, and edges."""
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!DOCTYPE graphml [ <!ENTITY co "Acme &amp; Sons"> ]>\n'
                '<graphml xmlns="http://graphml.graphdrawing.org/xmlns" '
                'xmlns:y="http://www.yworks.com/xml/graphml">\n'
                '  <key id="g" for="node" attr.name="g" attr.type="string"/>\n'
                '  <key id="c" for="node" attr.name="count" attr.type="int"/>\n'
                '  <key id="s" for="all" attr.name="share" attr.type="double">'
                '<default>0.5</default></key>\n'
                '  <key id="y" for="node" yfiles.type="nodegraphics"/>\n'
                '  <graph id="G" edgedefault="directed">\n')
        for i in range(nodes):
            f.write('    <node id="n%d"%s><data key="g">%s</data>%s%s%s</node>\n' % (
                i, ' yfiles.foldertype="group"' if i % 9 == 0 else "",
                "&lt;v&gt; &amp; &co; %d" % (i // group_size),
                '<data key="c">%d</data>' % (i * 13) if i % 3 else "",
                '<data key="s">%d.25</data>' % i if i % 4 else "",
                '<data key="y"><y:ShapeNode><y:NodeLabel>L%d</y:NodeLabel></y:ShapeNode></data>'
                % i if i % 11 == 0 else ""))
        for i in range(0, nodes, 5):
            f.write('    <edge source="n%d" target="n%d"%s/>\n'
                    % (i, (i * 7919) % nodes, ' directed="false"' if i % 10 == 0 else ""))
        f.write("  </graph>\n</graphml>\n")


class Threads(Case):
    """Every output is the same byte for byte whatever --threads says."""

    def test_outputs_do_not_depend_on_the_thread_count(self):
        table = self.path("big.csv")
        large_csv(table, 60000, 3)
        graphml = self.path("big.graphml")
        large_graphml(graphml, 60000, 3)
        for source, fmt in ((table, "csv"), (table, "graphml"), (table, "json"),
                            (graphml, "graphml"), (graphml, "json"), (graphml, "cyjs")):
            with self.subTest(source=os.path.basename(source), format=fmt):
                texts = []
                for threads in ("1", "7", None):
                    output = self.path("out-%s.%s" % (threads, fmt))
                    extra = ["--threads", threads] if threads else []
                    result = korvane("run", "Twinlink", source, "-p", "Property=g", "-o", output,
                                     *extra)
                    self.assertExit(result, 0)
                    files = [output] + ([self.path("out-%s.edges.csv" % threads)]
                                        if fmt == "csv" else [])
                    texts.append([open(f, "rb").read() for f in files])
                self.assertEqual(texts[0], texts[1])
                self.assertEqual(texts[0], texts[2])


    def test_a_quoted_table_reads_the_same_and_fails_at_the_same_place(self):
        table = self.path("quoted.csv")
        quoted_csv(table, 60000, 3)
        texts = []
        for threads in ("1", "3", None):
            output = self.path("q-%s.csv" % threads)
            extra = ["--threads", threads] if threads else []
            result = korvane("run", "Twinlink", table, "-p", "Property=g", "-o", output, *extra)
            self.assertExit(result, 0)
            texts.append([open(f, "rb").read() for f in (output, output[:-4] + ".edges.csv")])
        self.assertIn(b'"two\r\nlines"', texts[0][0])
        self.assertEqual(texts[0], texts[1])
        self.assertEqual(texts[0], texts[2])

        quoted_csv(table, 60000, 3, spoil=True)
        errors = []
        for threads in ("1", "3", None):
            extra = ["--threads", threads] if threads else []
            result = korvane("run", "Twinlink", table, "-p", "Property=g", *extra)
            self.assertExit(result, 65)
            errors.append(result.stderr)
        self.assertRegex(errors[0], r"quoted\.csv:\d+:1: error: duplicate node id 'n12000'")
        self.assertEqual(errors[0], errors[1])
        self.assertEqual(errors[0], errors[2])

    def test_threads_the_system_will_not_give_are_done_without(self):
        # A user held to few tasks (ulimit -u) asks for 15 threads: the command runs on those it
        # gets, or on none besides its own, and writes what one thread writes. Root is not held
        # by the limit, so the command runs as an unprivileged user.
        if os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("prlimit"):
            self.skipTest("needs root, setpriv and prlimit to run a command held to few tasks")
        os.chmod(self.dir, 0o777)
        table = self.path("big.csv")
        large_csv(table, 70000, 3)  # past the sizes where reading and counting take threads
        os.chmod(table, 0o644)
        reference = self.path("one.csv")
        self.assertExit(korvane("run", "Twinlink", table, "-p", "Property=g", "-o", reference,
                                "--threads", "1"), 0)
        expected = [read_file(reference), read_file(self.path("one.edges.csv"))]
        for tasks in ("1", "6"):
            with self.subTest(tasks=tasks):
                output = self.path("held-%s.csv" % tasks)
                command = (["prlimit", "--nproc=" + tasks, "setpriv", "--reuid=65534",
                            "--regid=65534", "--clear-groups"] + WRAPPER +
                           [KORVANE, "run", "Twinlink", table, "-p", "Property=g", "-o", output,
                            "--threads", "15"])
                # A sanitized build's leak check starts a task of its own at the exit: the
                # limit would refuse it; the leaks are checked by every other run.
                options = os.environ.get("ASAN_OPTIONS", "")
                held = environment({"ASAN_OPTIONS": options + (":" if options else "") +
                                    "detect_leaks=0"})
                result = subprocess.run(command, capture_output=True, text=True, env=held,
                                        timeout=TIMEOUT)
                self.assertExit(result, 0)
                self.assertEqual([read_file(output), read_file(output[:-4] + ".edges.csv")],
                                 expected)


class Terminal:
    """A command run in a detached tmux session of its own server: its screen can be read, and
    every byte it writes to the terminal is logged (so that no status line is missed)."""

    started = 0

    def __init__(self, folder, args):
        Terminal.started += 1
        self.socket = "korvane-test-%d-%d" % (os.getpid(), Terminal.started)
        self.control = tempfile.mkdtemp(prefix="korvane-tmux-")
        self.code_file = os.path.join(self.control, "code")
        self.log_file = os.path.join(self.control, "log")
        go = os.path.join(self.control, "go")
        command = " ".join(shlex.quote(a) for a in
                           ["env", "KORVANE_PLUGIN_PATH=" + PLUGINS, KORVANE] + args)
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d",
                        "-x", "160", "-y", "8", "sh", "-c",
                        # The command waits until the log is set up. The shell outlives a Ctrl-C
                        # (a trap, not the default action) to record the exit code, then keeps
                        # the screen up until close().
                        "trap : INT; while [ ! -e %s ]; do sleep 0.01; done; %s; echo $? > %s; "
                        "exec sleep 600" % (shlex.quote(go), command,
                                            shlex.quote(self.code_file))],
                       check=True, cwd=folder)
        subprocess.run(["tmux", "-L", self.socket, "pipe-pane", "-o",
                        "cat >> " + shlex.quote(self.log_file)], check=True)
        open(go, "w").close()

    def log(self):
        """Everything written to the terminal so far."""
        try:
            with open(self.log_file, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def screen(self):
        result = subprocess.run(["tmux", "-L", self.socket, "capture-pane", "-p"],
                                capture_output=True, text=True)
        return result.stdout

    def interrupt(self):
        subprocess.run(["tmux", "-L", self.socket, "send-keys", "C-c"], check=True)

    def exit_code(self):
        """The command's exit code once it has ended, else None."""
        try:
            with open(self.code_file) as f:
                text = f.read().strip()
        except OSError:
            return None
        return int(text) if text else None

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.control, ignore_errors=True)


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
@unittest.skipIf(WRAPPER, "the phases are timed for the plain executable")
class ProgressOnATerminal(Case):
    """On a terminal the bar names each phase of a run as it comes, and Ctrl-C in any phase
    exits 130 with nothing written."""

    # Loading a file from the page cache takes milliseconds: too short to be seen every time.
    PHASES = ["reading", "counting pairs", "grouping", "linking", "writing"]
    PHASE = re.compile(r"(?:\]\s+\d+%\s|^)(loading|reading|counting pairs|grouping|linking|writing)"
                       r"\b", re.M)

    @classmethod
    def setUpClass(cls):
        # 3M nodes in groups of 4, 4.5M edges added: a few seconds, each phase a good fraction
        # of a second.
        cls.input_dir = tempfile.mkdtemp(prefix="korvane-e2e-")
        cls.source = os.path.join(cls.input_dir, "big.csv")
        large_csv(cls.source, 3000000, 4)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.input_dir, ignore_errors=True)

    def start(self):
        terminal = Terminal(self.dir, ["run", "Twinlink", self.source, "-p", "Property=g", "-o",
                                       "out.csv"])
        self.addCleanup(terminal.close)
        return terminal

    def phases(self, terminal):
        """The phases the status line has named so far, in order."""
        seen = []
        text = terminal.log().replace("\x1b[K", "").replace("\r", "\n")
        for phase in self.PHASE.findall(text):
            if not seen or seen[-1] != phase:
                seen.append(phase)
        return seen

    def watch(self, terminal, stop_at=None):
        """The phases shown, in order, until the command ends or stop_at is shown."""
        deadline = time.monotonic() + TIMEOUT
        while terminal.exit_code() is None and time.monotonic() < deadline:
            seen = self.phases(terminal)
            if stop_at is not None and stop_at in seen:
                return seen
            time.sleep(0.005)
        return self.phases(terminal)

    def wait_for_end(self, terminal):
        deadline = time.monotonic() + TIMEOUT
        while terminal.exit_code() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        return terminal.exit_code()

    def test_every_phase_is_shown_in_order(self):
        terminal = self.start()
        seen = self.watch(terminal)
        self.assertEqual(self.wait_for_end(terminal), 0, terminal.screen())
        self.assertEqual([p for p in seen if p in self.PHASES], self.PHASES, seen)
        self.assertRegex(terminal.screen(), SUMMARY)
        # The bar is erased: the summary is the last thing on the screen.
        self.assertNotRegex(terminal.screen(), r"\d+%")

    def test_ctrl_c_in_each_phase_writes_nothing(self):
        for phase in self.PHASES:
            with self.subTest(phase=phase):
                terminal = self.start()
                seen = self.watch(terminal, stop_at=phase)
                self.assertIn(phase, seen, "exit %s, screen:\n%s" % (terminal.exit_code(),
                                                                      terminal.screen()))
                terminal.interrupt()
                self.assertEqual(self.wait_for_end(terminal), 130, terminal.screen())
                self.assertIn("interrupted; nothing written", terminal.screen())
                self.assertEqual(os.listdir(self.dir), [])
                terminal.close()


@unittest.skipIf(networkx is None, "networkx is not installed")
class Interoperability(Case):
    """networkx reads what korvane writes, and korvane reads what networkx writes."""

    def run_to(self, output):
        result = korvane("run", "Twinlink", example("collaboration.graphml"), "-p",
                         "Property=department", "-o", output)
        self.assertExit(result, 0)
        return read_any(output)

    def assertMatches(self, nx_graph, ours):
        self.assertEqual(list(map(str, nx_graph.nodes)), ours.nodes)
        self.assertEqual(nx_graph.number_of_edges(), len(ours.edges))
        for node in ours.nodes:
            attrs = {k: graphs.norm(v) for k, v in nx_graph.nodes[node].items()}
            attrs.pop("id", None)
            self.assertEqual(attrs, ours.node_attrs[node], node)
        def key(s, t, attrs):
            if not nx_graph.is_directed():
                s, t = sorted((s, t))
            return (s, t, tuple(sorted(attrs.items())))

        nx_edges = collections.Counter(
            key(s, t, {k: graphs.norm(v) for k, v in data.items() if k != "id"})
            for s, t, data in nx_graph.edges(data=True))
        ours_edges = collections.Counter(key(s, t, attrs) for s, t, attrs in ours.edges)
        self.assertEqual(nx_edges, ours_edges)

    def test_networkx_reads_our_graphml(self):
        output = self.path("o.graphml")
        ours = self.run_to(output)
        self.assertMatches(networkx.read_graphml(output), ours)

    def test_networkx_reads_our_json(self):
        import json
        output = self.path("o.json")
        ours = self.run_to(output)
        with open(output) as f:
            data = json.load(f)
        try:
            nx_graph = networkx.node_link_graph(data, edges="links")
        except TypeError:  # networkx before 3.4 knows only "links"
            nx_graph = networkx.node_link_graph(data)
        self.assertMatches(nx_graph, ours)

    def nx_graph(self):
        g = networkx.DiGraph()
        g.add_node("p", team="red", size=3, score=0.5, lead=True)
        g.add_node("q", team="blue", size=4, score=1.25, lead=False)
        g.add_node("r", team="red", size=3, score=-2.0, lead=False)
        g.add_edge("p", "q", weight=2.5)
        return g

    def test_networkx_reads_what_we_write_from_other_tools_files(self):
        """yEd, nested, TinkerPop, graph-tool, d3 and Cytoscape files written as GraphML read by
        networkx as it reads the tool's own file (it skips what is nested deeper than the top
        edges reach, and refuses graph-tool's types, whose names are written back), and written
        as node-link JSON read with every node and edge."""
        import json
        files = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                             "formats", "files")
        counts = {"yed-3.23-group.graphml": (4, 2), "pyyed-groups.graphml": (5, 2),
                  "graphml-primer-nested.graphml": (14, 12), "tinkerpop-modern.graphml": (6, 6),
                  "graph-tool.graphml": (3, 2), "d3-miserables.json": (5, 4),
                  "cytoscape-3.9-desktop.cyjs": (2, 1), "cytoscapejs-array.json": (3, 2)}
        for name, (nodes, edges) in counts.items():
            with self.subTest(name):
                source = os.path.join(files, name)
                graphml = self.path(name + ".graphml")
                self.assertExit(korvane("convert", source, graphml), 0)
                if name.endswith(".graphml") and not name.startswith("graph-tool"):
                    g = networkx.read_graphml(graphml)
                    original = networkx.read_graphml(source)
                    self.assertEqual(sorted(g.nodes), sorted(original.nodes))
                    self.assertEqual(sorted(g.edges), sorted(original.edges))
                if name.startswith("yed"):
                    self.assertEqual(g.nodes["n1::n0"].get("label"), "Bob")
                as_json = self.path(name + ".json")
                self.assertExit(korvane("convert", source, as_json), 0)
                with open(as_json) as f:
                    data = json.load(f)
                try:
                    j = networkx.node_link_graph(data, edges="links")
                except TypeError:  # networkx before 3.4 knows only "links"
                    j = networkx.node_link_graph(data)
                self.assertEqual((j.number_of_nodes(), j.number_of_edges()), (nodes, edges))

    def test_we_read_networkx_graphml(self):
        source = self.path("nx.graphml")
        networkx.write_graphml(self.nx_graph(), source)
        output = self.path("o.json")
        result = korvane("run", "Twinlink", source, "-p", "Property=team", "-o", output)
        self.assertExit(result, 0)
        ours = read_any(output)
        self.assertEqual(ours.nodes, ["p", "q", "r"])
        self.assertEqual(ours.node_attrs["q"], {"team": "blue", "size": 4.0, "score": 1.25,
                                                "lead": False})
        self.assertEqual(ours.edge_multiset("addEdgeProperty"),
                         {("p", "q", None): 1, ("p", "r", "team"): 1})

    def test_we_read_networkx_json(self):
        import json
        source = self.path("nx.json")
        try:
            data = networkx.node_link_data(self.nx_graph(), edges="edges")
        except TypeError:
            data = networkx.node_link_data(self.nx_graph())
        write_file(source, json.dumps(data))
        output = self.path("o.graphml")
        self.assertExit(korvane("convert", source, output), 0)
        back = networkx.read_graphml(output)
        self.assertEqual(sorted(back.edges(data=True)), [("p", "q", {"weight": 2.5})])
        self.assertEqual(dict(back.nodes["r"]), {"team": "red", "size": 3, "score": -2.0,
                                                 "lead": False})


    def test_networkx_reads_our_gml(self):
        output = self.path("o.gml")
        ours = self.run_to(output)
        self.assertMatches(networkx.read_gml(output), ours)

    def test_we_read_networkx_gml(self):
        source = self.path("nx.gml")
        g = networkx.MultiGraph(self.nx_graph())
        g.add_edge("p", "q", weight=0.5)  # parallel to the first
        g.nodes["q"]["city"] = 'S\u00e3o Paulo & "Rio"'
        networkx.write_gml(g, source)
        output = self.path("o.gml")
        result = korvane("run", "Twinlink", source, "-p", "Property=team", "-o", output)
        self.assertExit(result, 0)
        back = networkx.read_gml(output)
        self.assertEqual(sorted(back.nodes), ["p", "q", "r"])
        self.assertEqual(dict(back.nodes["q"]), {"team": "blue", "size": 4, "score": 1.25,
                                                 "lead": 0, "city": 'S\u00e3o Paulo & "Rio"'})
        edges = collections.Counter((s, t, d.get("weight"), d.get("addEdgeProperty"))
                                    for s, t, d in back.edges(data=True))
        self.assertEqual(edges, {("p", "q", 2.5, None): 1, ("p", "q", 0.5, None): 1,
                                 ("p", "r", None, "team"): 1})


    def test_networkx_reads_our_gexf(self):
        for version in ("1.2", "1.3"):
            with self.subTest(version=version):
                output = self.path("o%s.gexf" % version)
                result = korvane("run", "Twinlink", example("collaboration.graphml"), "-p",
                                 "Property=department", "-o", output, "--gexf-version", version)
                self.assertExit(result, 0)
                ours = read_any(output)
                try:
                    nx_graph = networkx.read_gexf(output, version=version + (
                        "draft" if version == "1.2" else ""))
                except networkx.NetworkXError:  # networkx before 3 knows no GEXF 1.3
                    self.assertEqual(version, "1.3")
                    continue
                for node in nx_graph.nodes:
                    if nx_graph.nodes[node].get("label") is None:
                        nx_graph.nodes[node].pop("label", None)
                self.assertMatches(nx_graph, ours)

    def test_we_read_networkx_gexf(self):
        source = self.path("nx.gexf")
        g = networkx.MultiDiGraph(self.nx_graph())
        g.add_edge("p", "q", weight=0.5, kind="again")  # parallel to the first
        g.nodes["q"]["city"] = 'S\u00e3o Paulo & "Rio" <x>'
        networkx.write_gexf(g, source)
        output = self.path("o.gexf")
        result = korvane("run", "Twinlink", source, "-p", "Property=team", "-o", output,
                         "--gexf-version", "1.2")
        self.assertExit(result, 0)
        back = networkx.read_gexf(output)
        self.assertEqual(sorted(back.nodes), ["p", "q", "r"])
        attrs = dict(back.nodes["q"])
        attrs.pop("label", None)
        self.assertEqual(attrs, {"team": "blue", "size": 4, "score": 1.25, "lead": False,
                                 "city": 'S\u00e3o Paulo & "Rio" <x>'})
        edges = collections.Counter((s, t, d.get("weight"), d.get("kind"),
                                     d.get("addEdgeProperty"))
                                    for s, t, d in back.edges(data=True))
        self.assertEqual(edges, {("p", "q", 2.5, None, None): 1, ("p", "q", 0.5, "again", None): 1,
                                 ("p", "r", None, None, "team"): 1})

@unittest.skipIf(igraph is None, "python-igraph is not installed")
class IgraphInteroperability(Case):
    """igraph reads the GML korvane writes, and korvane reads igraph's."""

    def test_igraph_reads_our_gml(self):
        output = self.path("o.gml")
        result = korvane("run", "Twinlink", example("collaboration.graphml"), "-p",
                         "Property=department", "-o", output)
        self.assertExit(result, 0)
        ours = read_any(output)
        g = igraph.Graph.Read_GML(output)
        self.assertFalse(g.is_directed())
        self.assertEqual(g.vs["label"], ours.nodes)
        self.assertEqual(g.ecount(), len(ours.edges))

        # igraph 0.10 keeps numeric references (the writer's non-ASCII characters) as text.
        def value(x):
            return graphs.norm(html.unescape(x) if isinstance(x, str) else x)

        for v in g.vs:
            attrs = {k: value(x) for k, x in v.attributes().items()
                     if k not in ("id", "label") and x == x and x not in (None, "")}
            self.assertEqual(attrs, ours.node_attrs[v["label"]])
        theirs = collections.Counter(
            (tuple(sorted((g.vs[e.source]["label"], g.vs[e.target]["label"]))),
             e["addEdgeProperty"] or None) for e in g.es)
        mine = collections.Counter((tuple(sorted((s, t))), a.get("addEdgeProperty"))
                                   for s, t, a in ours.edges)
        self.assertEqual(theirs, mine)

    def test_we_read_igraph_gml(self):
        g = igraph.Graph(directed=True)
        g.add_vertices(3)
        g.vs["name"] = ["a", "b", "c"]
        g.vs["group"] = ["x", "y", "x"]
        g.vs["score"] = [0.5, 1.5, 2.0]
        g.add_edges([(0, 1), (0, 1), (1, 2)])  # a parallel pair
        g.es["weight"] = [1.5, 2.5, 3.5]
        source = self.path("ig.gml")
        g.write_gml(source)
        output = self.path("o.gml")
        result = korvane("run", "Twinlink", source, "-p", "Property=group", "-o", output)
        self.assertExit(result, 0)
        back = igraph.Graph.Read_GML(output)
        self.assertTrue(back.is_directed())
        self.assertEqual(back.vs["name"], ["a", "b", "c"])
        self.assertEqual(back.vs["score"], [0.5, 1.5, 2.0])
        self.assertEqual([(e.source, e.target, e["weight"]) for e in back.es][:3],
                         [(0, 1, 1.5), (0, 1, 2.5), (1, 2, 3.5)])
        self.assertEqual(back.es[3].tuple, (0, 2))
        self.assertEqual(back.es[3]["addEdgeProperty"], "group")

class Plugins(Case):
    def test_listing(self):
        result = korvane("plugins")
        self.assertExit(result, 0)
        out = result.stdout
        self.assertRegex(out, r"(?m)^Twinlink$")
        for label, value in (("category", "Algorithm"), ("group", "General"),
                             ("release", "1.0"), ("info", "Beta"),
                             ("type", r"kor::PropertyInterface\*"), ("default", "viewMetric"),
                             ("mandatory", "yes")):
            self.assertRegex(out, r"(?m)^\s+%s\s+%s$" % (label, value))
        self.assertIn("Specify the property that will be used to connect the nodes", out)
        self.assertRegex(out, r"type PropertyInterface\*")
        for markup in ("<", ">", "&", "font-family", "{"):
            self.assertNotIn(markup, out)

    def test_broken_library_is_skipped_with_a_warning(self):
        folder = self.path("plugins")
        os.mkdir(folder)
        write_file(os.path.join(folder, "libbroken.so"), "not a library")
        result = korvane("--plugin-dir", folder, "run", "Twinlink",
                         example("collaboration.graphml"), "-p", "Property=city")
        self.assertExit(result, 0)
        warnings = [l for l in result.stderr.splitlines() if ": warning: " in l]
        self.assertEqual(len(warnings), 1, result.stderr)
        self.assertIn(os.path.join(folder, "libbroken.so"), warnings[0])
        self.assertIsNotNone(SUMMARY.search(result.stderr))

    def test_no_plugin_at_all(self):
        # A copy of the executable in a prefix without plug-ins, finding its host library
        # through LD_LIBRARY_PATH.
        prefix = self.path("prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        executable = os.path.join(prefix, "bin", "korvane")
        shutil.copy(KORVANE, executable)
        library_path = os.path.join(os.path.dirname(os.path.dirname(KORVANE)), "lib")
        env = dict(os.environ)
        env.pop("KORVANE_PLUGIN_PATH", None)
        env["LD_LIBRARY_PATH"] = library_path + ":" + env.get("LD_LIBRARY_PATH", "")
        for args in (["plugins"], ["run", "Twinlink", example("collaboration.graphml")]):
            with self.subTest(args=args):
                result = korvane(*args, env=env, executable=executable)
                self.assertExit(result, 69)
                self.assertOneErrorLine(result, r"no plug-in could be loaded from .*%s"
                                        % re.escape(os.path.join(prefix, "plugins")))
        # The environment variable finds them again.
        env["KORVANE_PLUGIN_PATH"] = "/nonexistent:" + PLUGINS
        result = korvane("plugins", env=env, executable=executable)
        self.assertExit(result, 0)
        self.assertIn("Twinlink", result.stdout)


WARNING_GRAPHML = """<?xml version="1.0"?>
<!DOCTYPE graphml [<!ENTITY e "x">]>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="d0" for="node" attr.name="name" attr.type="string"/>
<graph edgedefault="directed">
<node id="a"><data key="d0">&e;</data></node><node id="b"><data key="d0">&e;</data></node>
</graph></graphml>
"""


def shell(script, *args, variables=None, prefix=(), **kwargs):
    """Runs a sh script with korvane as $K (under the wrapper, if any), args as $1... and the
    given environment variables; prefix goes before sh (unshare -m, for instance)."""
    env = environment({"K": " ".join(shlex.quote(w) for w in WRAPPER + [KORVANE])})
    env.update(variables or {})
    return subprocess.run(list(prefix) + ["sh", "-c", script, "sh"] + [str(a) for a in args],
                          capture_output=True, text=True, env=env, timeout=TIMEOUT, **kwargs)


def device_namespace_missing():
    """Why device cases cannot run here, or None: they need root and a private mount namespace."""
    if os.geteuid() != 0:
        return "device cases need root"
    if shutil.which("unshare") is None:
        return "device cases need unshare (util-linux)"
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        return "unshare -m is refused here: " + probe.stderr.decode(errors="replace").strip()
    return None


class Hardening(Case):
    """Hostile or unlucky surroundings: closed and full streams, odd targets, control characters."""

    def test_unwritable_stderr_loses_messages_not_the_output(self):
        source = self.path("w.graphml")
        write_file(source, WARNING_GRAPHML)
        output = self.path("o.json")
        run = '$K run Twinlink "$1" -p Property=name -o "$2"'
        for name, script in (
                ("closed", run + " 2>&-"),
                ("reader gone", "(" + run + " --progress 2>&1; echo rc=$? >&2) | true")):
            with self.subTest(name):
                if name == "closed" and WRAPPER:
                    continue  # a wrapper such as valgrind cannot start with stderr closed
                if os.path.exists(output):
                    os.unlink(output)
                result = shell(script + "; echo rc=$? >&2", source, output)
                self.assertIn("rc=0", result.stderr)
                self.assertNotIn("rc=134", result.stderr)
                self.assertEqual(len(read_any(output).nodes), 2)
        # A closed stderr is never reused for an output file.
        self.assertNotIn("warning", read_file(output))

    def test_full_device_for_stderr_and_stdout(self):
        source = self.path("w.graphml")
        write_file(source, WARNING_GRAPHML)
        result = self.with_devices(
            '$K run Twinlink "$S" -p Property=name -o "$S.json" 2>"$D/full"; echo "stderr=$?"\n'
            '$K --help >"$D/full"; echo "help=$?"\n'
            '$K --version >"$D/full"; echo "version=$?"\n'
            '$K convert "$S" - --to json >"$D/full"; echo "stdout=$?"\n', S=source)
        self.assertIn("stderr=0", result.stdout)
        self.assertIn("help=74", result.stdout)
        self.assertIn("version=74", result.stdout)
        self.assertIn("stdout=73", result.stdout)
        self.assertIn("cannot write the help to standard output: no space left on device",
                      result.stderr)

    def test_help_into_a_closed_pipe(self):
        for args in (["--help"], ["--version"], ["run", "--help"]):
            with self.subTest(args):
                # A pipe whose reader is gone before korvane starts, as after `| head -1`.
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    result = subprocess.run(WRAPPER + [KORVANE] + args, stdout=write_end,
                                            stderr=subprocess.PIPE, text=True, env=environment(),
                                            timeout=TIMEOUT)
                finally:
                    os.close(write_end)
                self.assertExit(result, 74)
                self.assertOneErrorLine(result, r"korvane: error: cannot write the (help|version) "
                                                r"to standard output: broken pipe$")

    def test_empty_file_names_are_usage_errors(self):
        g = example("collaboration.graphml")
        for name, args in (
                ("run -o", ["run", "Twinlink", g, "-p", "Property=city", "-o", ""]),
                ("run input", ["run", "Twinlink", "", "-p", "Property=city"]),
                ("convert output", ["convert", g, ""]),
                ("convert input", ["convert", "", self.path("x.json")]),
                ("edges-output", ["convert", g, self.path("x.csv"), "--edges-output", ""]),
                ("edges", ["convert", self.path("n.csv"), self.path("x.json"), "--edges", ""])):
            with self.subTest(name):
                result = korvane(*args)
                self.assertExit(result, 2)
                self.assertOneErrorLine(result, r"an empty file name")
        self.assertEqual(os.listdir(self.dir), [])

    def test_control_characters_in_messages_are_escaped(self):
        # A property name and node ids that would retitle and clear the terminal.
        evil = "evil\x1b]0;owned\x07"
        write_file(self.path("n.csv"), 'Id,"%s"\n"a\x1b[2J",x\n"b\x9b2J",x\n' % evil)
        write_file(self.path("twice.csv"), 'Id\n"a\x1b[2J"\n"a\x1b[2J"\n')
        for name, args, code, shown in (
                ("summary", ["run", "Twinlink", self.path("n.csv"), "-p", "Property=" + evil],
                 0, "evil\\x1b]0;owned\\x07"),
                ("error", ["convert", self.path("twice.csv"), self.path("o.json")], 65,
                 "a\\x1b[2J"),
                ("usage", ["run", "Twinlink", self.path("n.csv"), "-p", "Property=\x1b[31mred"],
                 2, "\\x1b[31mred")):
            with self.subTest(name):
                result = korvane(*args)
                self.assertExit(result, code)
                self.assertNotIn("\x1b", result.stderr)
                self.assertNotIn("\x07", result.stderr)
                self.assertIn(shown, result.stderr)


class Targets(Case):
    """What an output's target is decides how it is written: replaced, written directly, refused."""

    def convert_to(self, output, *extra, **kwargs):
        return korvane("convert", example("collaboration.graphml"), output, *extra, **kwargs)

    def assertJsonGraph(self, text):
        self.assertEqual(len(graphs.read_json(text).nodes), 320)

    def test_fifo_is_written_directly(self):
        fifo = self.path("pipe.json")
        os.mkfifo(fifo)
        received = []

        def read():
            with open(fifo, encoding="utf-8") as f:
                received.append(f.read())

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        result = self.convert_to(fifo)
        reader.join(TIMEOUT)
        self.assertExit(result, 0)
        self.assertJsonGraph(received[0])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(temporaries(self.dir), [])

    def test_own_descriptor_through_a_link_is_written_directly(self):
        # What /dev/stdout is: a link to /proc/self/fd/1 (a scratch one here).
        link = self.path("stdout")
        os.symlink("/proc/self/fd/1", link)
        result = self.convert_to(link, "--to", "json")
        self.assertExit(result, 0)
        self.assertJsonGraph(result.stdout)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(temporaries(self.dir), [])

    def test_socket_is_refused(self):
        server = socket.socket(socket.AF_UNIX)
        try:
            server.bind(self.path("s.json"))
            result = self.convert_to(self.path("s.json"))
            self.assertExit(result, 73)
            self.assertOneErrorLine(result, r"s\.json: error: cannot write: it is a socket$")
            self.assertTrue(stat.S_ISSOCK(os.lstat(self.path("s.json")).st_mode))
        finally:
            server.close()

    def test_link_keeps_pointing_at_the_new_file(self):
        os.mkdir(self.path("real"))
        cases = (("to a file", "real/old.json"), ("dangling", "real/new.json"),
                 ("relative chain", "hop"))
        write_file(self.path("real/old.json"), "old")
        os.symlink("real/old.json", self.path("hop"))
        for name, points_at in cases:
            with self.subTest(name):
                link = self.path("link-%s.json" % name.replace(" ", "-"))
                os.symlink(points_at, link)
                result = self.convert_to(link, "--to", "json")
                self.assertExit(result, 0)
                self.assertTrue(os.path.islink(link))
                self.assertEqual(os.readlink(link), points_at)
                self.assertJsonGraph(read_file(os.path.realpath(link)))
                self.assertEqual(temporaries(self.dir) + temporaries(self.path("real")), [])

    def test_devices(self):
        result = self.with_devices(
            '$K convert "$G" "$D/null" --to json; echo "null=$?"; stat -c "%F" "$D/null"\n'
            '$K convert "$G" "$D/full" --to json; echo "full=$?"; stat -c "%F" "$D/full"\n'
            'ln -s "$D/null" "$D/to-null"; $K convert "$G" "$D/to-null" --to json; '
            'echo "link=$?"; stat -c "%F" "$D/null"; ls -a "$D"\n',
            G=example("collaboration.graphml"))
        out = result.stdout
        self.assertIn("null=0", out)
        self.assertIn("full=73", out)
        self.assertIn("link=0", out)
        self.assertNotIn("regular", out)
        self.assertEqual(out.count("character special file"), 3, out)
        self.assertNotIn(".korvane-", out)
        self.assertIn("cannot write: no space left on device", result.stderr)

    def test_one_file_under_two_names_is_refused(self):
        write_file(self.path("a.csv"), "sentinel")
        os.symlink("a.csv", self.path("alias.csv"))
        os.link(self.path("a.csv"), self.path("hard.csv"))
        for name, nodes, edges in (("dot slash", "a.csv", "./a.csv"),
                                   ("symlink", "a.csv", "alias.csv"),
                                   ("hard link", "hard.csv", "a.csv"),
                                   ("new file twice", "new.csv", "../%s/new.csv"
                                    % os.path.basename(self.dir))):
            with self.subTest(name):
                result = subprocess.run(
                    WRAPPER + [KORVANE, "convert", example("collaboration.graphml"), nodes,
                               "--edges-output", edges],
                    capture_output=True, text=True, env=environment(), timeout=TIMEOUT,
                    cwd=self.dir)
                self.assertExit(result, 2)
                self.assertOneErrorLine(result, r"are the same file")
                self.assertEqual(read_file(self.path("a.csv")), "sentinel")
                self.assertFalse(os.path.exists(self.path("new.csv")))
                self.assertEqual(temporaries(self.dir), [])

    def test_setuid_setgid_and_sticky_bits_are_not_copied(self):
        for mode in (0o4755, 0o2750, 0o1644, 0o6711):
            with self.subTest(oct(mode)):
                target = self.path("t%o.json" % mode)
                write_file(target, "old")
                os.chmod(target, mode)
                link = self.path("l%o.json" % mode)
                os.symlink(target, link)
                for output in (target, link):
                    self.assertExit(self.convert_to(output), 0)
                    self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), mode & 0o777)

    def test_names_near_the_length_limit(self):
        for length in (200, 241, 250, 255):
            with self.subTest(length):
                name = "n" * (length - len(".json")) + ".json"
                self.assertExit(self.convert_to(self.path(name)), 0)
                self.assertJsonGraph(read_file(self.path(name)))
        # A name of multi-byte characters is cut between two characters, never inside one.
        name = "\u00e9" * 125 + ".json"  # 250 + 5 bytes
        self.assertExit(self.convert_to(self.path(name)), 0)
        self.assertEqual(temporaries(self.dir), [])

    def test_renames_wait_for_the_folder_lock(self):
        nodes, edges = self.path("o.csv"), self.path("o.edges.csv")
        write_file(nodes, "old nodes")
        write_file(edges, "old edges")
        folder = os.open(self.dir, os.O_RDONLY)
        try:
            fcntl.flock(folder, fcntl.LOCK_EX)
            process = subprocess.Popen(
                WRAPPER + [KORVANE, "convert", example("collaboration.graphml"), nodes],
                env=environment(), stderr=subprocess.PIPE)
            # Both temporary files written, korvane waits for the lock before renaming.
            deadline = time.monotonic() + TIMEOUT
            while len(temporaries(self.dir)) < 2 and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.3)
            self.assertIsNone(process.poll())
            self.assertEqual(read_file(nodes), "old nodes")
            self.assertEqual(read_file(edges), "old edges")
        finally:
            fcntl.flock(folder, fcntl.LOCK_UN)
            os.close(folder)
        process.wait(TIMEOUT)
        process.stderr.close()
        self.assertEqual(process.returncode, 0)
        self.assertEqual(len(read_any(nodes, edges).nodes), 320)
        self.assertEqual(temporaries(self.dir), [])


def main():
    global KORVANE, PLUGINS, EXAMPLES
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--examples", required=True)
    args, rest = parser.parse_known_args()
    KORVANE = os.path.abspath(args.korvane)
    PLUGINS = os.path.abspath(args.plugins)
    EXAMPLES = os.path.abspath(args.examples)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
