#!/usr/bin/env python3
"""Large and hostile inputs through the korvane command line.

    python3 test_hostile_inputs.py --korvane PATH --plugins DIR [--no-memory-bounds] [unittest args]

Each input is rejected with one error line and a documented exit code, or handled; never a crash.
Where memory matters, the peak resident size of the korvane process is checked (from wait4), and
the output file of a rejected run is checked untouched. Large inputs are generated here, most of
them straight into korvane's standard input, so that nothing of their size is written to disk.
KORVANE_TEST_WRAPPER runs every invocation under a wrapper, as in tests/cli (memory bounds are then
not checked: the wrapper's own memory would be measured); KORVANE_TEST_SHOW_PEAKS prints each
measured peak.
"""

import argparse
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

KORVANE = None
PLUGINS = None
WRAPPER = shlex.split(os.environ.get("KORVANE_TEST_WRAPPER", ""))
TIMEOUT = float(os.environ.get("KORVANE_TEST_TIMEOUT", "900"))
SHOW_PEAKS = bool(os.environ.get("KORVANE_TEST_SHOW_PEAKS"))
MEMORY_BOUNDS = not WRAPPER  # off under a wrapper, and in sanitizer builds (--no-memory-bounds)
MB = 1 << 20

GRAPHML_HEAD = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
                b'<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
                b'<key id="v" for="node" attr.name="v" attr.type="string"/>\n'
                b'<graph edgedefault="directed">\n')
GRAPHML_TAIL = b'</graph>\n</graphml>\n'


class Result:
    def __init__(self, code, stdout, stderr, peak):
        self.returncode = code
        self.stdout = stdout
        self.stderr = stderr
        self.peak = peak  # bytes, the largest resident size korvane reached


def korvane(*args, stdin=None, feed=None):
    """Runs korvane with its own stdout and stderr files. stdin is bytes, or feed a function
    that writes the input to a binary file object (korvane's standard input, a pipe)."""
    env = dict(os.environ)
    env["KORVANE_PLUGIN_PATH"] = PLUGINS
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        piped = stdin is not None or feed is not None
        process = subprocess.Popen(WRAPPER + [KORVANE] + [str(a) for a in args],
                                   stdin=subprocess.PIPE if piped else subprocess.DEVNULL,
                                   stdout=out, stderr=err, env=env)
        writer = None
        if piped:
            def write():
                try:
                    if feed is not None:
                        feed(process.stdin)
                    else:
                        process.stdin.write(stdin)
                except BrokenPipeError:
                    pass  # korvane may stop reading early, as it should when it rejects
                finally:
                    try:
                        process.stdin.close()
                    except BrokenPipeError:
                        pass
            writer = threading.Thread(target=write)
            writer.start()
        timer = threading.Timer(TIMEOUT, process.kill)
        timer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
        finally:
            timer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        if writer:
            writer.join()
        out.seek(0)
        err.seek(0)
        return Result(process.returncode, out.read(), err.read().decode("utf-8", "replace"),
                      usage.ru_maxrss * 1024)


def repeated(head, piece, count, tail=b""):
    """A feed: head, piece count times (in blocks of about a megabyte), tail."""
    def feed(sink):
        sink.write(head)
        per_block = max(1, MB // max(1, len(piece)))
        left = count
        while left > 0:
            n = min(per_block, left)
            sink.write(piece * n)
            left -= n
        sink.write(tail)
    return feed


def numbered(head, pattern, count, separator=b"", tail=b""):
    """A feed: head, then pattern with each %d replaced by i, for i in range(count), joined by
    separator, then tail."""
    holes = pattern.count(b"%d")

    def feed(sink):
        sink.write(head)
        block = []
        for i in range(count):
            block.append(pattern % ((i,) * holes))
            if len(block) == 65536:
                sink.write(separator.join(block) + (separator if i + 1 < count else b""))
                block = []
        if block:
            sink.write(separator.join(block))
        sink.write(tail)
    return feed


class Case(unittest.TestCase):
    """A test with a scratch folder and a sentinel output file."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvane-hostile-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def sentinel(self, name):
        return self.write(name, b"sentinel")

    def assertExit(self, result, code):
        self.assertEqual(result.returncode, code,
                         "exit %d, expected %d; stderr:\n%s" % (result.returncode, code,
                                                                 result.stderr[-3000:]))

    def assertRejected(self, result, code, pattern, output=None):
        """One error line matching pattern, the exit code, and the output left as it was."""
        self.assertExit(result, code)
        errors = [line for line in result.stderr.splitlines() if ": error: " in line]
        self.assertEqual(len(errors), 1, result.stderr[-3000:])
        self.assertRegex(errors[0], pattern)
        if output is not None:
            with open(output, "rb") as f:
                self.assertEqual(f.read(), b"sentinel")
        self.assertEqual([f for f in os.listdir(self.dir) if ".korvane-" in f], [])

    def assertPeakBelow(self, result, limit):
        if SHOW_PEAKS:
            print("  %s: peak %.0f MB" % (self.id().split(".", 1)[1], result.peak / MB),
                  file=sys.stderr)
        if MEMORY_BOUNDS:
            self.assertLess(result.peak, limit,
                            "peak %.0f MB, limit %.0f MB" % (result.peak / MB, limit / MB))

    def warnings(self, result):
        return [line for line in result.stderr.splitlines() if ": warning: " in line]


class Nesting(Case):
    """Nesting costs no stack: a million levels deep is read, or rejected, like one."""

    LEVELS = 1000000

    def test_deeply_nested_graphml(self):
        inside = b"<x>" * self.LEVELS + b"</x>" * self.LEVELS
        source = GRAPHML_HEAD + b'<node id="a">' + inside + b'</node><node id="b"/>' + GRAPHML_TAIL
        output = self.path("out.json")
        result = korvane("convert", "-", output, "--from", "graphml", stdin=source)
        self.assertExit(result, 0)
        with open(output) as f:
            self.assertEqual(f.read().count('"id"'), 2)
        self.assertPeakBelow(result, 600 * MB)

    def test_deeply_nested_graphml_never_closed(self):
        source = GRAPHML_HEAD + b'<node id="a">' + b"<x>" * self.LEVELS
        output = self.sentinel("out.json")
        result = korvane("convert", "-", output, "--from", "graphml", stdin=source)
        self.assertRejected(result, 65, r"^korvane: <stdin>:5:\d+: error: malformed XML", output)

    def test_deeply_nested_json(self):
        source = (b'{"directed": true, "nodes": [{"id": "a", "deep": ' + b"[" * self.LEVELS +
                  b"]" * self.LEVELS + b'}, {"id": "b", "obj": ' + b'{"k":' * self.LEVELS +
                  b"1" + b"}" * self.LEVELS + b'}], "links": []}')
        output = self.path("out.graphml")
        result = korvane("convert", "-", output, "--from", "json", stdin=source)
        self.assertExit(result, 0)
        self.assertPeakBelow(result, 600 * MB)


def laughs(levels):
    """A billion laughs: entity k is ten references to entity k-1."""
    declarations = b'<!ENTITY lol0 "lol">\n'
    for k in range(1, levels + 1):
        declarations += b'<!ENTITY lol%d "%s">\n' % (k, (b"&lol%d;" % (k - 1)) * 10)
    return declarations


class Entities(Case):
    """Internal entities are expanded within a bound; external and parameter entities are refused:
    no blow-up, no file read, nothing fetched."""

    def doctype(self, declarations, value):
        return (b'<?xml version="1.0"?>\n<!DOCTYPE graphml [\n' + declarations + b"]>\n" +
                GRAPHML_HEAD.split(b"\n", 1)[1] + b'<node id="a"><data key="v">' + value +
                b'</data></node>' + GRAPHML_TAIL)

    def assertRefused(self, result, output, message):
        """The input is refused with one error line, and nothing is written."""
        self.assertExit(result, 65)
        self.assertIn(message, result.stderr)
        self.assertFalse(os.path.exists(output))

    def test_internal_entities_are_expanded(self):
        source = self.write("co.graphml", self.doctype(
            b'<!ENTITY co "Acme &amp; Sons">\n<!ENTITY full "&co; Ltd">\n', b"&full;"))
        output = self.path("out.json")
        result = korvane("convert", source, output)
        self.assertExit(result, 0)
        with open(output, "rb") as f:
            self.assertIn(b'"v": "Acme & Sons Ltd"', f.read())

    def test_billion_laughs(self):
        source = self.write("laughs.graphml", self.doctype(laughs(9), b"&lol9;"))
        output = self.path("out.json")
        result = korvane("convert", source, output)
        self.assertRefused(result, output, "entities expand to more than 16 MiB")
        self.assertPeakBelow(result, 64 * MB)

    def test_external_file_entity_is_not_read(self):
        secret = self.write("secret.txt", b"the secret text")
        declarations = b'<!ENTITY stolen SYSTEM "file://%s">\n' % secret.encode()
        source = self.write("xxe.graphml", self.doctype(declarations, b"&stolen;"))
        output = self.path("out.json")
        result = korvane("convert", source, output)
        self.assertRefused(result, output, "entity stolen is external")
        self.assertNotIn("secret", result.stderr)

    def test_external_http_entity_is_not_fetched(self):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.bind(("127.0.0.1", 0))
        server.listen(4)
        server.setblocking(False)
        port = server.getsockname()[1]
        try:
            declarations = (b'<!ENTITY remote SYSTEM "http://127.0.0.1:%d/entity.txt">\n'
                            b'<!ENTITY %% ext SYSTEM "http://127.0.0.1:%d/dtd"> %%ext;\n'
                            % (port, port))
            source = self.write("remote.graphml", self.doctype(declarations, b"&remote;"))
            output = self.path("out.json")
            result = korvane("convert", source, output)
            self.assertRefused(result, output, "entity remote is external")
            with self.assertRaises(BlockingIOError, msg="korvane connected to the entity's URL"):
                server.accept()
        finally:
            server.close()


class Encoding(Case):
    """Bytes that are not UTF-8 are kept as bytes; JSON, which cannot hold them, gets U+FFFD."""

    def test_invalid_utf8_graphml(self):
        bad = b"caf\xe9 \xff\xfe \xed\xa0\x80 \xc3"
        source = self.write("latin.graphml", GRAPHML_HEAD + b'<node id="n\xe9"><data key="v">' +
                            bad + b'</data></node>' + GRAPHML_TAIL)
        as_graphml = self.path("out.graphml")
        result = korvane("convert", source, as_graphml)
        self.assertExit(result, 0)
        with open(as_graphml, "rb") as f:
            written = f.read()
        self.assertIn(bad, written)
        self.assertIn(b'id="n\xe9"', written)

        as_json = self.path("out.json")
        self.assertExit(korvane("convert", source, as_json), 0)
        with open(as_json, "rb") as f:
            text = f.read().decode("utf-8")  # valid UTF-8, or this raises
        self.assertIn('"id": "n\\ufffd"', text)
        self.assertIn("caf\\ufffd \\ufffd\\ufffd", text)


class Truncated(Case):
    """Inputs cut off in the middle, through a pipe: rejected at the end, nothing written."""

    def test_graphml_value_cut_off_mid_way(self):
        # A value of 2 GiB was meant; 64 MiB arrive, then the writer stops.
        feed = repeated(GRAPHML_HEAD + b'<node id="a"><data key="v">', b"x" * 4096, 16384)
        output = self.sentinel("out.graphml")
        result = korvane("run", "Twinlink", "-", "--from", "graphml", "-p", "Property=v", "-o",
                         output, feed=feed)
        self.assertRejected(result, 65, r"^korvane: <stdin>:5:\d+: error: malformed XML", output)
        self.assertPeakBelow(result, 6 * 64 * MB)

    def test_cut_anywhere(self):
        complete = {
            "graphml": GRAPHML_HEAD + b'<node id="a"><data key="v"><![CDATA[x]]></data></node>'
                       b'<!-- c --><node id="b"/><edge source="a" target="b"/>' + GRAPHML_TAIL,
            "json": b'{"directed": true, "nodes": [{"id": "a", "v": "x\\u00e9"}, {"id": "b"}], '
                    b'"links": [{"source": "a", "target": "b"}]}',
            "csv": b'Id,v\na,"quoted, with\nline"\nb,y\n',
        }
        for fmt, text in complete.items():
            # Every cut that leaves the input incomplete, through the middle of every token.
            cuts = range(1, len(text) - (1 if fmt == "csv" else 2))
            for cut in cuts:
                with self.subTest(format=fmt, cut=cut):
                    output = self.sentinel("out.dot")
                    result = korvane("convert", "-", output, "--from", fmt, stdin=text[:cut])
                    if result.returncode == 0:
                        # A CSV cut at the end of a field can be a complete, shorter table.
                        self.assertEqual(fmt, "csv", result.stderr)
                    else:
                        self.assertRejected(result, 65, r"^korvane: <stdin>:\d+:\d+: error: ",
                                            output)


class HugeLine(Case):
    """A CSV of a single 100 MB line, in each shape such a line can take."""

    def test_line_of_twelve_million_column_names(self):
        feed = numbered(b"Id,", b"c%d", 12000000, b",", b"\n")
        output = self.sentinel("out.graphml")
        result = korvane("run", "Twinlink", "-", "--from", "csv", "-p", "Property=c1", "-o",
                         output, feed=feed)
        self.assertRejected(result, 65, r"^korvane: <stdin>:1:\d+: error: more than 65536 fields",
                            output)
        self.assertPeakBelow(result, 400 * MB)

    def test_one_column_name_of_100_mb(self):
        feed = repeated(b"Name", b"x" * 4096, 25600, b"\n")
        output = self.sentinel("out.graphml")
        result = korvane("convert", "-", output, "--from", "csv", feed=feed)
        self.assertRejected(result, 65, r"^korvane: <stdin>:1:1: error: the node table has no Id",
                            output)
        self.assertPeakBelow(result, 1200 * MB)

    def test_one_value_of_100_mb(self):
        feed = repeated(b"Id,g\na,", b"y" * 4096, 25600, b"\nb,short\n")
        output = self.path("out.csv")
        result = korvane("run", "Twinlink", "-", "--from", "csv", "-p", "Property=g", "-o",
                         output, feed=feed)
        self.assertExit(result, 0)
        self.assertIn("2 nodes, 0 edges added", result.stderr)
        self.assertEqual(os.path.getsize(output), len("Id,g\na,\nb,short\n") + 100 * MB)
        self.assertPeakBelow(result, 1200 * MB)


class ManyDeclarations(Case):
    """Each declared attribute costs about a kilobyte: up to 65536 are read, in linear time; more
    are rejected at the first one too many."""

    def test_graphml_keys(self):
        for count, code in ((60000, 0), (200000, 65)):
            with self.subTest(keys=count):
                feed = numbered(GRAPHML_HEAD.split(b"<key", 1)[0],
                                b'<key id="k%d" for="node" attr.name="name %d" attr.type="int"/>',
                                count, tail=b'<graph edgedefault="directed"><node id="a"/>' +
                                GRAPHML_TAIL)
                output = self.sentinel("out.csv")
                result = korvane("convert", "-", output, "--from", "graphml", feed=feed)
                if code == 0:
                    self.assertExit(result, 0)
                    with open(output, "rb") as f:
                        self.assertEqual(f.readline().count(b","), count)
                else:
                    self.assertRejected(result, 65, r"error: more than 65536 keys$", output)
                self.assertPeakBelow(result, 600 * MB)

    def test_graphml_graph_values(self):
        feed = numbered(GRAPHML_HEAD.split(b"<key", 1)[0],
                        b'<key id="g%d" for="graph" attr.type="string"><default>x</default></key>',
                        60000, tail=b'<graph edgedefault="directed"/></graphml>\n')
        output = self.path("out.json")
        result = korvane("convert", "-", output, "--from", "graphml", feed=feed)
        self.assertExit(result, 0)
        self.assertPeakBelow(result, 600 * MB)

    def test_json_attributes(self):
        for count, code in ((60000, 0), (70000, 65)):
            with self.subTest(attributes=count):
                feed = numbered(b'{"directed": true, "graph": {"g": 1}, "nodes": [{"id": 1, ',
                                b'"a%d": 1', count, b", ", b'}], "links": []}')
                output = self.sentinel("out.csv")
                result = korvane("convert", "-", output, "--from", "json", feed=feed)
                if code == 0:
                    self.assertExit(result, 0)
                else:
                    self.assertRejected(result, 65, r"error: more than 65536 attributes$", output)
                self.assertPeakBelow(result, 600 * MB)

    def test_json_graph_values(self):
        feed = numbered(b'{"directed": true, "graph": {', b'"g%d": "x"', 60000, b", ",
                        b'}, "nodes": [], "links": []}')
        output = self.path("out.graphml")
        result = korvane("convert", "-", output, "--from", "json", feed=feed)
        self.assertExit(result, 0)
        self.assertPeakBelow(result, 600 * MB)

    def test_csv_columns(self):
        for count, code in ((65535, 0), (70000, 65)):
            with self.subTest(columns=count):
                header = b"Id," + b",".join(b"c%d" % i for i in range(count)) + b"\n"
                row = b"a," + b",".join(b"1" for _ in range(count)) + b"\n"
                output = self.sentinel("out.json")
                result = korvane("convert", "-", output, "--from", "csv", stdin=header + row)
                if code == 0:
                    self.assertExit(result, 0)
                else:
                    self.assertRejected(result, 65, r"^korvane: <stdin>:1:\d+: error: more than "
                                        r"65536 fields in one record$", output)
                self.assertPeakBelow(result, 600 * MB)


def million_nodes(group_size):
    def feed(sink):
        sink.write(b"Id,g\n")
        for start in range(0, 1000000, 50000):
            sink.write(b"".join(b"n%d,v%d\n" % (i, i // group_size)
                                for i in range(start, start + 50000)))
    return feed


def short_cell_table(path, width, size):
    """A node table of about size bytes: an Id and 20 columns of cells of width letters each."""
    pool = [bytes(97 + (i * 7 + k * 3) % 26 for k in range(width)) for i in range(997)]
    with open(path, "wb") as f:
        f.write(b"Id," + b",".join(b"c%d" % c for c in range(20)) + b"\n")
        written, row = 0, 0
        while written < size:
            line = b"n%d," % row + b",".join(pool[(row * 31 + c * 7) % 997]
                                             for c in range(20)) + b"\n"
            f.write(line)
            written += len(line)
            row += 1


class ShortCells(Case):
    """Reading a table costs a bounded multiple of its size, whatever the width of its cells: each
    value is stored as one string of its own (about 40 bytes beside its text), so tables of the
    shortest cells cost the most per input byte. The factors are those the README gives."""

    # format: (factor for cells of 1, 8 and 64 bytes), peak over the file's size, the process's
    # fixed memory (a run on a tiny file) not counted.
    FACTORS = {"csv": (24, 8, 5), "graphml": (4, 3, 2), "json": (6, 5, 5)}

    def test_peak_over_input_by_cell_width(self):
        tiny = self.path("tiny.csv")
        with open(tiny, "w") as f:
            f.write("Id,c\nn0,a\n")
        base = korvane("convert", tiny, self.path("tiny.json"))
        self.assertExit(base, 0)
        for index, width in enumerate((1, 8, 64)):
            table = self.path("w%d.csv" % width)
            short_cell_table(table, width, 6 * MB)
            for fmt, factors in self.FACTORS.items():
                with self.subTest(width=width, format=fmt):
                    source = table
                    if fmt != "csv":
                        source = self.path("w%d.%s" % (width, fmt))
                        self.assertExit(korvane("convert", table, source), 0)
                    result = korvane("convert", source, self.path("out." + fmt))
                    self.assertExit(result, 0)
                    size = os.path.getsize(source)
                    ratio = max(0, result.peak - base.peak) / size
                    if SHOW_PEAKS:
                        print("  cells of %d bytes, %s of %.0f MB: peak %.0f MB, %.1fx" %
                              (width, fmt, size / MB, result.peak / MB, ratio), file=sys.stderr)
                    if MEMORY_BOUNDS:
                        self.assertLess(ratio, factors[index],
                                        "peak %.0f MB for %.0f MB" % (result.peak / MB, size / MB))
                    if fmt != "csv":
                        os.remove(source)


class LargeRun(Case):
    """A run on 1,000,000 nodes, and one that would add more edges than --max-edges allows."""

    def test_million_nodes_in_pairs(self):
        output = self.path("out.csv")
        result = korvane("run", "Twinlink", "-", "--from", "csv", "-p", "Property=g", "-o",
                         output, feed=million_nodes(2))
        self.assertExit(result, 0)
        self.assertRegex(result.stderr, r"1000000 nodes, 500000 edges added, 500000 groups, "
                                        r"largest 2")
        with open(self.path("out.edges.csv"), "rb") as f:
            self.assertEqual(sum(1 for _ in f), 1 + 500000)
        self.assertPeakBelow(result, 1024 * MB)

    def test_million_nodes_in_one_group_exceed_the_edge_limit(self):
        output = self.sentinel("out.csv")
        result = korvane("run", "Twinlink", "-", "--from", "csv", "-p", "Property=g", "-o",
                         output, feed=million_nodes(1000000))
        self.assertRejected(result, 1, r"would add 499999500000 edges.*largest of 1000000 nodes"
                                       r".*limit of 100000000; raise it with --max-edges N",
                            output)
        self.assertFalse(os.path.exists(self.path("out.edges.csv")))
        self.assertPeakBelow(result, 1024 * MB)

    def test_exceeding_a_given_limit_by_one(self):
        # 1000 groups of 4 nodes: 6000 edges.
        output = self.sentinel("out.graphml")
        nodes = b"Id,g\n" + b"".join(b"n%d,%d\n" % (i, i // 4) for i in range(4000))
        for limit, code in ((5999, 1), (6000, 0)):
            with self.subTest(limit=limit):
                result = korvane("run", "Twinlink", "-", "--from", "csv", "-p", "Property=g",
                                 "-o", output, "--max-edges", limit, stdin=nodes)
                if code:
                    self.assertRejected(result, 1, r"would add 6000 edges", output)
                else:
                    self.assertExit(result, 0)
                    self.assertIn("6000 edges added", result.stderr)


def main():
    global KORVANE, PLUGINS, MEMORY_BOUNDS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--no-memory-bounds", action="store_true",
                        help="measure peaks but check none (a sanitizer's shadow memory counts)")
    args, rest = parser.parse_known_args()
    KORVANE = os.path.abspath(args.korvane)
    PLUGINS = os.path.abspath(args.plugins)
    MEMORY_BOUNDS = MEMORY_BOUNDS and not args.no_memory_bounds
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
