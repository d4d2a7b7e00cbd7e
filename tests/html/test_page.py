#!/usr/bin/env python3
"""The HTML page korvane writes, opened in headless Chromium.

    python3 test_page.py --korvane PATH --plugins DIR [unittest arguments]

Each test writes a page with the built korvane, opens it from disk in a real browser (through the
DevTools protocol, browser.py), waits for the layout and reads what the renderer draws from the
page's own state (window.korvaneView.snapshot()). Exits 77, which CTest reports as skipped, when
no Chromium is installed.
"""

import argparse
import collections
import csv
import io
import itertools
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import browser  # noqa: E402

KORVANE = None
PLUGINS = None
SKIP = 77
WIDTH, HEIGHT = 1100, 760
PANEL = 330  # the side panel's width in CSS pixels; the drawing is to its right

# The fixture team.graphml: departments in node order, and the edges it already has.
TEAM = collections.OrderedDict([
    ("ana", "Design"), ("ben", "Sales"), ("cai", "Design"), ("dov", "Legal"),
    ("eve", "Sales"), ("fay", "Design"), ("gil", "Sales"), ("hal", "Design")])
TEAM_EDGES = [("ana", "ben"), ("ana", "cai"), ("ben", "dov"), ("dov", "eve"), ("fay", "gil")]


def fixture(name):
    return os.path.join(HERE, "fixtures", name)


def korvane(*args):
    env = dict(os.environ, KORVANE_PLUGIN_PATH=PLUGINS)
    return subprocess.run([KORVANE] + [str(a) for a in args], capture_output=True, env=env,
                          timeout=120)


def added_pairs(values):
    """The edges Twinlink adds: every two nodes of one value, the earlier one first."""
    pairs = []
    nodes = list(values)
    for i, a in enumerate(nodes):
        for b in nodes[i + 1:]:
            if values[a] == values[b]:
                pairs.append((a, b))
    return pairs


class PageTest(unittest.TestCase):
    """A browser per test class; each test opens its pages in it."""

    @classmethod
    def setUpClass(cls):
        cls.browser = browser.Browser()
        cls.folder = tempfile.TemporaryDirectory(prefix="korvane-html-")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def write(self, *args, expect=0):
        result = korvane(*args)
        self.assertEqual(result.returncode, expect, result.stderr.decode(errors="replace"))
        return result.stderr.decode()

    def open(self, path):
        page = self.browser.open("file://" + os.path.abspath(path), WIDTH, HEIGHT)
        page.wait_for("document.body && ['ready', 'failed'].includes(document.body.dataset.state)")
        state = page.evaluate("document.body.dataset.state")
        self.assertEqual(state, "ready", page.evaluate(
            "document.getElementById('graph-message').textContent"))
        return page

    def snapshot(self, page):
        return json.loads(page.evaluate("JSON.stringify(korvaneView.snapshot())"))

    def text(self, page, selector):
        return page.evaluate(f"document.querySelector({json.dumps(selector)}).textContent")

    def texts(self, page, selector):
        return page.evaluate(
            f"Array.from(document.querySelectorAll({json.dumps(selector)})).map(e => e.textContent)")


class RunPage(PageTest):
    """The page of a Twinlink run on the team fixture."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.html = os.path.join(cls.folder.name, "team.html")
        result = korvane("run", "Twinlink", fixture("team.graphml"), "-p", "Property=department",
                         "-o", cls.html)
        if result.returncode != 0:
            raise AssertionError(result.stderr.decode())
        cls.stderr = result.stderr.decode()
        cls.page = None

    def setUp(self):
        self.page = self.open(self.html)
        self.palette = self.page.evaluate("korvaneView.palette")

    def test_every_node_and_edge_is_drawn(self):
        shot = self.snapshot(self.page)
        self.assertEqual(sorted(n["id"] for n in shot["nodes"]), sorted(TEAM))
        drawn = collections.Counter((e["source"], e["target"], e["added"]) for e in shot["edges"])
        expected = collections.Counter([(s, t, False) for s, t in TEAM_EDGES] +
                                       [(s, t, True) for s, t in added_pairs(TEAM)])
        self.assertEqual(drawn, expected)
        for n in shot["nodes"]:
            self.assertFalse(n["hidden"], n)
            self.assertGreater(n["size"], 0)
            # Laid out, and on the screen beside the panel.
            self.assertTrue(PANEL < n["x"] < WIDTH and 0 < n["y"] < HEIGHT, n)
        self.assertFalse(any(e["hidden"] for e in shot["edges"]))
        places = {(round(n["x"]), round(n["y"])) for n in shot["nodes"]}
        self.assertGreater(len(places), len(TEAM) // 2, "the layout put the nodes on one spot")

    def test_colours_follow_the_groups_largest_first(self):
        shot = self.snapshot(self.page)
        colour = {n["id"]: n["color"] for n in shot["nodes"]}
        by_group = collections.defaultdict(set)
        for node, department in TEAM.items():
            by_group[department].add(colour[node])
        self.assertEqual({d: c for d, c in by_group.items()},
                         {"Design": {self.palette[0]}, "Sales": {self.palette[1]},
                          "Legal": {self.palette[2]}})

    def test_added_edges_are_marked_apart_from_the_others(self):
        shot = self.snapshot(self.page)
        existing = self.page.evaluate("korvaneView.existingEdgeColor")
        node_colours = {n["color"] for n in shot["nodes"]}
        for e in shot["edges"]:
            if e["added"]:
                self.assertNotEqual(e["color"], existing)
                self.assertNotIn(e["color"], node_colours)
            else:
                self.assertEqual(e["color"], existing)
        # An added edge takes its group's colour, lighter: Design's and Sales' differ.
        design = {e["color"] for e in shot["edges"] if e["added"] and TEAM[e["source"]] == "Design"}
        sales = {e["color"] for e in shot["edges"] if e["added"] and TEAM[e["source"]] == "Sales"}
        self.assertEqual(len(design), 1)
        self.assertEqual(len(sales), 1)
        self.assertNotEqual(design, sales)

    def test_summary_panel(self):
        summary = re.search(r"^korvane: (Twinlink by .*)$", self.stderr, re.M).group(1)
        self.assertEqual(self.text(self.page, "#summary-line"), summary)
        self.assertEqual([self.text(self.page, "#count-" + k)
                          for k in ("nodes", "edges-before", "edges-added", "groups")],
                         ["8", "5", str(len(added_pairs(TEAM))), "3"])
        self.assertEqual(self.texts(self.page, "#legend .value"), ["Design", "Sales", "Legal"])
        self.assertEqual(self.texts(self.page, "#legend .size"), ["4", "3", "1"])
        # One bar per group size (1, 3, 4), each of one group.
        self.assertEqual(self.page.evaluate("document.querySelectorAll('#chart rect').length"), 3)
        self.assertTrue(self.page.evaluate("document.getElementById('notice').hidden"))
        # Everything is drawn: the command says nothing more than its summary.
        self.assertEqual(len(self.stderr.strip().splitlines()), 1, self.stderr)

    def test_nothing_is_fetched(self):
        requests = [e["request"]["url"] for e in self.page.events("Network.requestWillBeSent")]
        self.assertEqual(requests, ["file://" + os.path.abspath(self.html)])
        policy = self.page.evaluate(
            "document.querySelector('meta[http-equiv=Content-Security-Policy]').content")
        self.assertIn("default-src 'none'", policy)

    def test_hover_and_click_show_the_node(self):
        shot = self.snapshot(self.page)
        # The node farthest from the others, so that the pointer meets it alone.
        def room(n):
            return min((n["x"] - m["x"]) ** 2 + (n["y"] - m["y"]) ** 2
                       for m in shot["nodes"] if m is not n)
        node = max(shot["nodes"], key=room)
        self.page.mouse("mouseMoved", node["x"], node["y"])
        self.page.wait_for("document.querySelector('#details .id') !== null", timeout=5)
        self.assertEqual(self.text(self.page, "#details .id"), node["id"])
        rows = dict(zip(self.texts(self.page, "#details td:first-child"),
                        self.texts(self.page, "#details td:last-child")))
        self.assertEqual(rows["department"], TEAM[node["id"]])
        self.assertIn(rows["role"], ("lead", "staff", "intern"))
        self.assertRegex(rows["joined"], r"^20\d\d$")
        # Leaving forgets it; a click keeps it.
        self.page.mouse("mouseMoved", PANEL + 5, 5)
        self.page.wait_for("document.querySelector('#details .id') === null", timeout=5)
        self.page.click(node["x"], node["y"])
        self.page.mouse("mouseMoved", PANEL + 5, 5)
        self.assertEqual(self.text(self.page, "#details .id"), node["id"])

    def test_a_legend_click_highlights_its_group(self):
        faded = self.page.evaluate("korvaneView.fadedColor")
        self.page.evaluate("document.querySelector('#legend button[data-group=\"1\"]').click()")
        shot = self.snapshot(self.page)
        for n in shot["nodes"]:
            if TEAM[n["id"]] == "Sales":
                self.assertEqual(n["color"], self.palette[1])
            else:
                self.assertEqual(n["color"], faded)
        shown = {(e["source"], e["target"]) for e in shot["edges"] if not e["hidden"]}
        self.assertEqual(shown, {p for p in added_pairs(TEAM) if TEAM[p[0]] == "Sales"})
        self.assertEqual(self.page.evaluate(
            "document.querySelector('#legend button[data-group=\"1\"]').getAttribute('aria-pressed')"),
            "true")
        # A second click shows every group again.
        self.page.evaluate("document.querySelector('#legend button[data-group=\"1\"]').click()")
        self.assertNotIn(faded, {n["color"] for n in self.snapshot(self.page)["nodes"]})

    def test_edge_toggles(self):
        def hidden():
            return {(e["added"], e["hidden"]) for e in self.snapshot(self.page)["edges"]}
        self.page.evaluate("document.getElementById('show-added').click()")
        self.assertEqual(hidden(), {(True, True), (False, False)})
        self.page.evaluate("document.getElementById('show-existing').click()")
        self.assertEqual(hidden(), {(True, True), (False, True)})
        self.page.evaluate("document.getElementById('show-added').click()")
        self.assertEqual(hidden(), {(True, False), (False, True)})

    def test_screenshot_shows_one_colour_per_group(self):
        png = self.page.send("Page.captureScreenshot", {
            "format": "png", "clip": {"x": PANEL, "y": 0, "width": WIDTH - PANEL,
                                      "height": HEIGHT, "scale": 0.5}})["data"]
        import base64
        width, height, rows = browser.decode_png(base64.b64decode(png))
        wanted = [tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)) for c in self.palette]
        counts = collections.Counter()
        for row in rows:
            for pixel in row:
                for index, colour in enumerate(wanted):
                    if all(abs(a - b) <= 8 for a, b in zip(pixel, colour)):
                        counts[index] += 1
                        break
        seen = sorted(i for i, n in counts.items() if n >= 10)
        self.assertEqual(seen, [0, 1, 2], counts)


class ConvertPage(PageTest):
    """Pages without a run: a result read back, another colouring, and the options' errors."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.result = os.path.join(cls.folder.name, "team-linked.graphml")
        done = korvane("run", "Twinlink", fixture("team.graphml"), "-p", "Property=department",
                       "-o", cls.result, "-q")
        if done.returncode != 0:
            raise AssertionError(done.stderr.decode())

    def test_a_result_read_back_keeps_its_groups_and_added_edges(self):
        html = self.path("back.html")
        self.assertEqual(self.write("convert", self.result, html), "")
        page = self.open(html)
        shot = self.snapshot(page)
        palette = page.evaluate("korvaneView.palette")
        self.assertEqual({n["id"]: n["color"] for n in shot["nodes"]},
                         {k: palette[["Design", "Sales", "Legal"].index(v)] for k, v in TEAM.items()})
        self.assertEqual(sum(e["added"] for e in shot["edges"]), len(added_pairs(TEAM)))
        self.assertEqual(self.text(page, "#summary-line"), "No run: the graph as its file has it.")
        self.assertEqual(self.text(page, "#count-edges-before"), "5")

    def test_color_by(self):
        html = self.path("role.html")
        self.write("convert", fixture("team.graphml"), html, "--color-by", "role")
        page = self.open(html)
        self.assertEqual(self.texts(page, "#legend .value"), ["staff", "lead", "intern"])
        colours = {n["color"] for n in self.snapshot(page)["nodes"]}
        self.assertEqual(len(colours), 3)
        # No grouping at all: one colour, no legend, no added edges.
        html = self.path("plain.html")
        self.write("convert", fixture("team.graphml"), html)
        page = self.open(html)
        self.assertEqual(len({n["color"] for n in self.snapshot(page)["nodes"]}), 1)
        self.assertEqual(self.texts(page, "#legend button"), [])
        self.assertEqual(self.text(page, "#count-edges-added"), "0")

    def test_usage_errors(self):
        cases = [
            (["convert", fixture("team.graphml"), self.path("x.html"), "--color-by", "nosuch"],
             r'--color-by: the graph has no property "nosuch"; its properties: .*department'),
            (["convert", fixture("team.graphml"), self.path("x.graphml"), "--color-by", "role"],
             r"--color-by is for html output only"),
            (["convert", fixture("team.graphml"), self.path("x.html"), "--draw-limit", "many"],
             r'--draw-limit takes a positive integer, not "many"'),
            (["convert", self.path("x.html"), self.path("y.graphml")],
             r"korvane writes html but cannot read it"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = korvane(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr.decode(), "^korvane: error: " + message)
                self.assertFalse(os.path.exists(self.path("x.html")))


class LimitedPage(PageTest):
    """Above --draw-limit the page draws the largest groups only, and the command says so."""

    def test_only_the_largest_groups_are_drawn(self):
        # Groups of 12, 8, 5, 3, 1 and 1 nodes, no edges: a run adds 66 + 28 + 10 + 3 edges. The
        # two largest cost 12 + 66 + 8 + 28 = 114 nodes and edges; the third would make it 129.
        sizes = {"a": 12, "b": 8, "c": 5, "d": 3, "e": 1, "f": 1}
        values = collections.OrderedDict()
        for i in range(max(sizes.values())):
            for group, size in sizes.items():
                if i < size:
                    values[f"{group}{i}"] = group
        nodes = self.path("groups.csv")
        with open(nodes, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["Id", "team"])
            w.writerows(values.items())
        html = self.path("groups.html")
        stderr = self.write("run", "Twinlink", nodes, "-p", "Property=team", "-o", html,
                            "--draw-limit", "120")
        lines = stderr.strip().splitlines()
        self.assertEqual(len(lines), 2, stderr)
        self.assertEqual(lines[1], f"korvane: {html} draws only the 2 largest of 6 groups (20 of "
                         "30 nodes, 94 of 107 edges): a page draws at most 120 nodes and edges "
                         "(--draw-limit); its counts and every other output are whole")
        page = self.open(html)
        shot = self.snapshot(page)
        self.assertEqual(sorted(n["id"] for n in shot["nodes"]),
                         sorted(k for k, v in values.items() if v in "ab"))
        self.assertEqual(len(shot["edges"]), 94)
        self.assertFalse(page.evaluate("document.getElementById('notice').hidden"))
        self.assertIn("draws the 2 largest of 6 groups (20 of 30 nodes, 94 of 107 edges)",
                      self.text(page, "#notice"))
        self.assertEqual(self.text(page, "#count-nodes"), "30")
        self.assertEqual(self.texts(page, "#legend .size"), ["12", "8", "5", "3", "1", "1"])
        # The same run into GraphML holds every edge.
        graphml = self.path("groups.graphml")
        self.write("run", "Twinlink", nodes, "-p", "Property=team", "-o", graphml, "-q")
        with open(graphml) as f:
            self.assertEqual(f.read().count("<edge "), 107)


class PlacedPage(PageTest):
    """Positions the file has are kept: x and y node properties, yEd's geometry, GML graphics."""

    def test_positions_of_every_kind(self):
        # fixture, the nodes in order, and the ratio of the file's horizontal extent (between the
        # first two) to its vertical one (between the first and the third).
        cases = [
            ("placed.graphml", ["w", "e", "n"], 400 / 100),  # Gephi's x and y, y upwards
            ("yed-placed.graphml", ["n0", "n1", "n2"], 300 / 150),  # yEd geometry: centres
            ("yed-placed.gml", ["0", "1", None], 200 / 100),  # yEd GML graphics lists
        ]
        for name, (a, b, c), ratio in cases:
            with self.subTest(name):
                html = self.path(name + ".html")
                self.write("convert", fixture(name), html)
                page = self.open(html)
                self.assertTrue(page.evaluate(
                    "JSON.parse(document.getElementById('korvane-data').textContent).positions"))
                at = {n["id"]: (n["x"], n["y"]) for n in self.snapshot(page)["nodes"]}
                self.assertLess(at[a][0], at[b][0])
                if c is None:  # two nodes: b is right of a and below it
                    self.assertLess(at[a][1], at[b][1])
                    measured = (at[b][0] - at[a][0]) / (at[b][1] - at[a][1])
                else:
                    self.assertAlmostEqual(at[a][1], at[b][1], delta=0.5)
                    self.assertLess(at[a][1], at[c][1])
                    measured = (at[b][0] - at[a][0]) / (at[c][1] - at[a][1])
                self.assertAlmostEqual(measured, ratio, delta=0.05 * ratio)

    def test_incomplete_positions_are_laid_out(self):
        with open(fixture("placed.graphml")) as f:
            text = f.read().replace('<data key="y">100.0</data>', "")
        source = self.path("half.graphml")
        with open(source, "w") as f:
            f.write(text)
        html = self.path("half.html")
        self.write("convert", source, html)
        page = self.open(html)
        self.assertFalse(page.evaluate(
            "JSON.parse(document.getElementById('korvane-data').textContent).positions"))
        self.assertEqual(len(self.snapshot(page)["nodes"]), 4)


# Texts that must stay texts: each is a node id, a value of the grouping column and of another
# column, in a CSV node table (which carries any byte, NUL and line breaks included).
HOSTILE = [
    ("script end", "</script><script>window.__pwned = 1</script>"),
    ("script end, other case", "</SCRIPT ><img src=x onerror=\"window.__pwned = 2\">"),
    ("comment open", "<!-- <script>"),
    ("quotes and backslashes", "\"double\" 'single' `back` \\ \\\" \\u0041"),
    ("control characters", "nul\x00bell\x07esc\x1b[31mdel\x7f"),
    ("line breaks", "line\nbreak\r\nand\ttab"),
    ("line separators", "a\u2028b\u2029c"),
    ("entities", "&amp; &lt; &#60; ]]>"),
    ("prototype names", "__proto__"),
    ("constructor", "constructor"),
    ("not UTF-8", b"caf\xe9 \xff\xfe"),
    ("astral and combining", "\U0001F642 e\u0301"),
    ("very long", "long " + "x" * 1_000_000),
]


def as_text(value):
    """The text the page shows for a value: bytes that are not UTF-8 become U+FFFD."""
    if isinstance(value, bytes):
        return value.decode("utf-8", errors="replace")
    return value


class HostilePage(PageTest):
    def test_hostile_texts_stay_texts(self):
        rows = []
        for i, (name, value) in enumerate(HOSTILE):
            raw = value if isinstance(value, bytes) else value.encode()
            rows.append([raw, raw, f"row {i} ".encode() + raw])
        buffer = io.StringIO()
        table = self.path("hostile.csv")
        with open(table, "wb") as f:
            f.write(b"Id,team,note </script><b>\n")
            for row in rows:
                f.write(b",".join(b'"' + cell.replace(b'"', b'""') + b'"' for cell in row) + b"\n")
        edges = self.path("hostile.edges.csv")
        with open(edges, "wb") as f:
            f.write(b"Source,Target\n")
            for a, b in zip(rows, rows[1:]):
                f.write(b'"' + a[0].replace(b'"', b'""') + b'","' + b[0].replace(b'"', b'""') + b'"\n')
        del buffer
        html = self.path("hostile.html")
        self.write("convert", table, html, "--edges", edges, "--color-by", "team")
        page = self.open(html)
        self.assertIsNone(page.evaluate("window.__pwned"))
        self.assertEqual(page.evaluate("document.scripts.length"), 3)
        self.assertEqual(page.evaluate("document.querySelectorAll('img, b').length"), 0)
        shot = self.snapshot(page)
        ids = [as_text(v) for _, v in HOSTILE]
        self.assertEqual(sorted(n["id"] for n in shot["nodes"]), sorted(ids))
        self.assertEqual(len(shot["edges"]), len(HOSTILE) - 1)
        legend = self.texts(page, "#legend .value")
        for (name, value), text in zip(HOSTILE, ids):
            with self.subTest(name):
                self.assertTrue(page.evaluate(f"korvaneView.select({json.dumps(text)})"))
                self.assertEqual(self.text(page, "#details .id"), text)
                cells = self.texts(page, "#details td")
                self.assertEqual(cells[0:2], ["team", text[:4999] + "\u2026" if len(text) > 5000
                                              else text])
                self.assertEqual(cells[2], "note </script><b>")
                expected = "row " + str(ids.index(text)) + " " + text
                self.assertEqual(cells[3], expected[:4999] + "\u2026" if len(expected) > 5000
                                 else expected)
                shown = text[:199] + "\u2026" if len(text) > 200 else text
                self.assertIn(shown, legend)
        self.assertIsNone(page.evaluate("window.__pwned"))
        self.assertEqual(page.evaluate("document.querySelectorAll('img, b').length"), 0)


def main():
    global KORVANE, PLUGINS
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--plugins", required=True)
    args, rest = parser.parse_known_args()
    KORVANE, PLUGINS = os.path.abspath(args.korvane), os.path.abspath(args.plugins)
    if browser.find_chromium() is None:
        print("test_page.py: skipped: no Chromium installed (Debian's chromium; "
              "bash scripts/dev.sh test installs it)")
        sys.exit(SKIP)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
