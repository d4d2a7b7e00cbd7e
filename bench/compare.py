#!/usr/bin/env python3
"""Twinlink beside what its users would do otherwise, on the benchmark shapes, in one run.

    python3 bench/compare.py                  # every shape, the full sizes; writes bench/RESULTS.md
    python3 bench/compare.py --shapes a,b     # some shapes only
    python3 bench/compare.py --quick          # a tenth of every size, one repetition (RESULTS-quick.md)
    python3 bench/compare.py --formats-only   # only the GEXF and GML files (RESULTS-formats.md)

For every shape the script generates one set of node values (bench_compare's generator, the one the
run benchmarks use), writes them as GraphML and as a CSV node table, and runs each contestant in a
process of its own, one after the other:

- the job alone, on values already in memory: Twinlink's run() in-process (bench_compare run), the
  plain C++ baseline of bench_run (bench_compare baseline), networkx, python-igraph and pandas
  (compare_peers.py work), DuckDB on one thread and on every core (compare_duckdb.mjs work);
- read, run, write: `korvane run Twinlink` on the GraphML file and on the CSV table (wall time of
  the process), networkx and python-igraph on the same GraphML file, pandas and DuckDB on the same
  CSV table.

Then, on one graph of shape (b)'s nodes with two edges per node and a weight on each, korvane and
networkx each read a GEXF file and write it again, and the same with GML (`korvane convert` beside
networkx's read_gexf / write_gexf and read_gml / write_gml); both outputs are checked to hold every
node and edge.

Each contestant's pairs are checked against the in-process run's: their count and an
order-independent checksum of the (earlier, later) node pairs, taken from the tool's own result for
the job, and read back from the written file for read-run-write. Each process gets an address-space
limit (DuckDB, whose Node host reserves more address space than it uses, a memory_limit instead) and
a time limit; a contestant predicted not to fit is skipped with a note.

Needs: a build of korvane (the script builds the targets it needs), Debian's python3-networkx,
python3-igraph and python3-pandas (the script re-runs itself under /usr/bin/python3 when the first
python3 on the PATH lacks them), node and `npm ci` in bench/ (run when node_modules is missing).
"""

import argparse
import datetime
import json
import os
import platform
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PEER_MODULES = ("networkx", "igraph", "pandas", "numpy")
PROPERTY = "value"
LABEL_PROPERTY = "addEdgeProperty"
GIB = 1 << 30
# Runs of each size in the scaling series, the fastest kept: a process of a tenth of a second
# varies by half from run to run on a shared machine.
SCALING_ROUNDS = 11

SHAPES = {
    "a": ("1M nodes, groups of 4", 1_000_000, 4),
    "b": ("100k nodes, groups of 100", 100_000, 100),
    "c": ("1M distinct values", 1_000_000, 1),
    "d": ("10k nodes, one group", 10_000, 10_000),
}

# Peak bytes a tool needs, per pair it makes and per node it holds, as measured on these shapes;
# used only to skip a run that cannot fit the memory limit.
FOOTPRINT = {
    "networkx job": (280, 900),
    "networkx graphml": (1100, 1500),
    "igraph job": (190, 200),
    "igraph graphml": (200, 300),
    "pandas job": (150, 200),
    "pandas csv": (170, 300),
    "korvane-networkx job": (250, 900),
    "korvane-igraph job": (190, 200),
}

# The Python module's rows, beside the library each one works on.
TWINLINK_NETWORKX = "korvane.twinlink on networkx"
TWINLINK_IGRAPH = "korvane.twinlink on python-igraph"
TWINLINK_PAIRS = "korvane.twinlink_pairs on pandas"


def pairs_of(nodes, group_size):
    return (nodes // group_size) * (group_size * (group_size - 1) // 2)


def peer_python():
    """An interpreter that has the peers' modules: this one, else Debian's."""
    probe = "import " + ", ".join(PEER_MODULES)
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", probe], capture_output=True).returncode == 0:
            return candidate
    sys.exit("compare.py: no python3 here has " + ", ".join(PEER_MODULES) +
             "; install python3-networkx python3-igraph python3-pandas")


# ---------------------------------------------------------------------------------------------
# Running one contestant


class Outcome:
    """What one child process did: 'ok', 'timeout', 'memory' or 'failed', its wall time, peak
    resident memory and the JSON object it printed last."""

    def __init__(self, status, wall, peak_rss, result=None, message=""):
        self.status, self.wall, self.peak_rss = status, wall, peak_rss
        self.result, self.message = result or {}, message

    @property
    def ok(self):
        return self.status == "ok"


# Starts a contestant and waits for it, in a small process of its own, and reports on the file
# descriptor it is given the contestant's wall time, exit status and peak resident memory. Timed
# and counted from this script, a child would be charged with the script's own memory: forked, it
# starts with a copy of the script's pages (a fork with 50 MB held took 6 ms, with 200 MB 16 ms, and
# the peak read at least what the script held); spawned without a copy, the kernel still counts
# the script's highest resident memory as the child's peak (441 MB, from writing the largest
# inputs). The helper holds about 10 MB, the least peak a contestant can read; its start is not
# timed. The address limit is set in the helper, before the contestant starts, which inherits it.
SPAWN_HELPER = r"""
import json, os, resource, sys, time
report, limit, command = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
if limit:
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
start = time.perf_counter()
pid = os.posix_spawnp(command[0], command, os.environ)
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
os.write(report, json.dumps({"wall": wall, "status": status, "maxrss": usage.ru_maxrss}).encode())
"""


def run_child(command, *, timeout, address_limit=None, cwd=None):
    out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
    report_in, report_out = os.pipe()
    start = time.perf_counter()
    # Its own session, so that a time-out ends the helper, the contestant and its children.
    proc = subprocess.Popen([sys.executable, "-c", SPAWN_HELPER, str(report_out),
                             str(address_limit or 0), *command], stdout=out, stderr=err,
                            start_new_session=True, cwd=cwd, pass_fds=(report_out,))
    os.close(report_out)
    timed_out = threading.Event()

    def end_child():
        timed_out.set()
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(timeout, end_child)
    timer.start()
    proc.wait()
    timer.cancel()
    with os.fdopen(report_in, "rb") as f:
        report = f.read()
    if report:
        report = json.loads(report)
        wall, peak = report["wall"], report["maxrss"] * 1024
        proc.returncode = os.waitstatus_to_exitcode(report["status"])
    else:  # the helper could not start the contestant, or was ended with it
        wall, peak = time.perf_counter() - start, 0
    out.seek(0)
    err.seek(0)
    stdout = out.read().decode(errors="replace")
    stderr = err.read().decode(errors="replace")
    if timed_out.is_set():
        return Outcome("timeout", wall, peak, message=f"stopped after {timeout:.0f} s")
    if proc.returncode != 0:
        low = stderr.lower()
        if any(word in low for word in ("memoryerror", "bad_alloc", "out of memory", "cannot allocate")) \
                or proc.returncode == -signal.SIGKILL:
            return Outcome("memory", wall, peak, message="out of memory at the limit")
        lines = stderr.strip().splitlines()
        last = next((line for line in lines if "error" in line.lower()), lines[-1] if lines else
                    f"exit {proc.returncode}")
        return Outcome("failed", wall, peak, message=last[:200])
    result = {}
    for line in reversed(stdout.strip().splitlines()):
        if line.startswith("{"):
            result = json.loads(line)
            break
    result["stderr"] = stderr
    return Outcome("ok", wall, peak, result)


def median(values):
    return statistics.median(values) if values else None


# ---------------------------------------------------------------------------------------------
# The inputs


def write_inputs(folder, name, nodes, group_size, tools):
    """The values, one a line, and the same nodes as GraphML and as a CSV node table."""
    values_path = os.path.join(folder, f"{name}.values.txt")
    with open(values_path, "wb") as f:
        subprocess.run([tools["bench_compare"], "values", str(nodes), str(group_size)], stdout=f,
                       check=True)
    with open(values_path, encoding="utf-8") as f:
        values = f.read().split("\n")[:-1]
    if len(values) != nodes or any(not re.fullmatch(r"[a-z0-9-]+", v) for v in values[:1000]):
        sys.exit(f"compare.py: unexpected values for shape {name}")
    graphml_path = os.path.join(folder, f"{name}.graphml")
    with open(graphml_path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
                f'  <key id="d0" for="node" attr.name="{PROPERTY}" attr.type="string"/>\n'
                '  <graph id="G" edgedefault="directed">\n')
        f.writelines(f'    <node id="n{i}"><data key="d0">{v}</data></node>\n'
                     for i, v in enumerate(values))
        f.write("  </graph>\n</graphml>\n")
    csv_path = os.path.join(folder, f"{name}.csv")
    with open(csv_path, "w", encoding="utf-8") as f:
        f.write(f"Id,{PROPERTY}\n")
        f.writelines(f"n{i},{v}\n" for i, v in enumerate(values))
    return values_path, graphml_path, csv_path


# ---------------------------------------------------------------------------------------------
# The contestants of one shape


class Row:
    """One contestant's line in the table."""

    def __init__(self, name):
        self.name = name
        self.job = None          # Outcome of the job alone; its time is the median of result's work_s
        self.graphml = None      # Outcome of reading, running and writing GraphML
        self.csv = None          # the same with CSV tables
        self.notes = []
        self.checks = []         # (what, True/False/None, detail)

    def job_seconds(self):
        return median(self.job.result.get("work_s")) if self.job and self.job.ok else None

    @staticmethod
    def rrw_seconds(outcomes):
        good = [o.wall for o in outcomes or [] if o.ok]
        return median(good) if good and len(good) == len(outcomes) else None


class Bench:
    def __init__(self, args, tools, python):
        self.args, self.tools, self.python = args, tools, python
        self.limit = int(args.memory_limit_gib * GIB)
        self.threads = os.cpu_count() or 1

    def repetitions(self, pairs):
        return 1 if self.args.quick or pairs > 10_000_000 else self.args.repetitions

    def predicted(self, key, pairs, nodes):
        per_pair, per_node = FOOTPRINT[key]
        return per_pair * pairs + per_node * nodes + 200 * (1 << 20)

    def skip_note(self, key, pairs, nodes):
        need = self.predicted(key, pairs, nodes)
        if need > self.limit:
            return f"skipped: needs about {need / GIB:.0f} GiB, over the {self.limit / GIB:.0f} GiB limit"
        return None

    def job(self, command, address_limit=True):
        return run_child(command, timeout=self.args.timeout,
                         address_limit=self.limit if address_limit else None)

    def alternating_jobs(self, first, second, repetitions):
        """Runs two job commands (each lacking its repetition count) one repetition per process,
        taking turns, so that a machine that speeds up or slows down meanwhile weighs on both
        alike. Returns their outcomes, each with every repetition's time in result["work_s"]."""
        runs = {0: [], 1: []}
        for _ in range(repetitions):
            for k, command in enumerate((first, second)):
                outcome = self.job(command + ["1"])
                runs[k].append(outcome)
                if not outcome.ok:
                    return outcome if k == 0 else runs[0][-1], outcome
        merged = []
        for k in (0, 1):
            last = runs[k][-1]
            last.result["work_s"] = [x for o in runs[k] for x in o.result["work_s"]]
            last.peak_rss = max(o.peak_rss for o in runs[k])
            merged.append(last)
        return merged[0], merged[1]

    def rrw(self, command, output_files, check_file, repetitions, address_limit=True):
        """Runs a read-run-write command; repeats it while runs stay short. Returns the outcomes
        and the check of the last output."""
        outcomes, check = [], None
        for r in range(repetitions):
            for path in output_files:
                if os.path.exists(path):
                    os.unlink(path)
            outcome = run_child(command, timeout=self.args.timeout,
                                address_limit=self.limit if address_limit else None)
            outcomes.append(outcome)
            if not outcome.ok:
                break
            if r + 1 == repetitions or outcome.wall > self.args.repeat_below:
                check = run_child([self.tools["bench_compare"], "check", check_file, LABEL_PROPERTY,
                                   PROPERTY], timeout=3600)
                break
        for path in output_files:
            if os.path.exists(path):
                os.unlink(path)
        return outcomes, check

    def heap_per_edge(self, what, values, pairs):
        """Peak heap bytes per added edge, from one run of the counting build."""
        if not pairs:
            return None
        outcome = self.job([self.tools["bench_compare_heap"], what, values, "1"])
        return outcome.result["peak_heap_bytes"] / pairs if outcome.ok else None

    def shape(self, key, folder):
        title, nodes, group_size = SHAPES[key]
        if self.args.quick:
            nodes //= 10
            group_size = min(group_size, nodes)
            title = f"{nodes:,} nodes, " + ("one group" if group_size == nodes else
                                             "distinct values" if group_size == 1 else
                                             f"groups of {group_size}")
        pairs = pairs_of(nodes, group_size)
        print(f"\n== shape ({key}): {title}, {pairs:,} pairs", flush=True)
        values, graphml, csv = write_inputs(folder, key, nodes, group_size, self.tools)
        if self.args.csv_only:
            duel = self.csv_duel(key, csv, folder, pairs)
            for path in (values, graphml, csv):
                os.unlink(path)
            return {"key": key, "title": title, "nodes": nodes, "pairs": pairs, "rows": [],
                    "duel": duel}
        reps = self.repetitions(pairs)
        out = lambda suffix: os.path.join(folder, f"{key}.out.{suffix}")
        rows = []

        def report(row):
            parts = [f"  {row.name:<24}"]
            if row.job:
                parts.append(f"job {fmt_seconds(row.job_seconds()) if row.job.ok else row.job.status}")
            for label, outcomes in (("graphml", row.graphml), ("csv", row.csv)):
                if outcomes:
                    s = Row.rrw_seconds(outcomes)
                    parts.append(f"{label} {fmt_seconds(s) if s is not None else outcomes[-1].status}")
            parts += row.notes
            print("  ".join(parts), flush=True)

        # korvane: run() in-process, and the command line on GraphML and on CSV.
        korvane = Row("korvane Twinlink")
        baseline = Row("plain C++ baseline")
        korvane.job, baseline.job = self.alternating_jobs(
            [self.tools["bench_compare"], "run", values], [self.tools["bench_compare"], "baseline", values],
            reps)
        korvane.heap_per_edge = self.heap_per_edge("run", values, pairs)
        cli = [self.tools["korvane"], "run", "Twinlink"]
        options = ["-p", f"Property={PROPERTY}", "--max-edges", str(max(pairs, 1))]
        korvane.graphml, korvane.graphml_check = self.rrw(
            cli + [graphml] + options + ["-o", out("graphml")], [out("graphml")], out("graphml"), reps)
        korvane.csv, korvane.csv_check = self.rrw(
            cli + [csv] + options + ["-o", out("csv")], [out("csv"), out("edges.csv")],
            out("edges.csv"), reps)
        rows.append(korvane)
        report(korvane)

        baseline.heap_per_edge = self.heap_per_edge("baseline", values, pairs)
        rows.append(baseline)
        report(baseline)

        peers = os.path.join(HERE, "compare_peers.py")
        for tool, name in (("networkx", "networkx"), ("igraph", "python-igraph")):
            row = Row(name)
            note = self.skip_note(f"{tool} job", pairs, nodes)
            if note:
                row.notes.append("job " + note)
            else:
                row.job = self.job([self.python, peers, "work", tool, values, str(reps)])
            note = self.skip_note(f"{tool} graphml", pairs, nodes)
            if note:
                row.notes.append("GraphML " + note)
            else:
                row.graphml, row.graphml_check = self.rrw(
                    [self.python, peers, "graphml", tool, graphml, out("graphml")],
                    [out("graphml")], out("graphml"), reps)
            rows.append(row)
            report(row)

        row = Row("pandas")
        note = self.skip_note("pandas job", pairs, nodes)
        if note:
            row.notes.append("job " + note)
        else:
            row.job = self.job([self.python, peers, "work", "pandas", values, str(reps)])
        note = self.skip_note("pandas csv", pairs, nodes)
        if note:
            row.notes.append("CSV " + note)
        else:
            row.csv, row.csv_check = self.rrw(
                [self.python, peers, "csv", "pandas", csv, out("csv")],
                [out("csv"), out("edges.csv")], out("edges.csv"), reps)
        rows.append(row)
        report(row)

        # The Python module on the same networkx graph, igraph graph and pandas frame as above.
        if self.tools.get("python_module"):
            for tool, name in (("korvane-networkx", TWINLINK_NETWORKX),
                               ("korvane-igraph", TWINLINK_IGRAPH),
                               ("korvane-pandas", TWINLINK_PAIRS)):
                row = Row(name)
                note = self.skip_note(f"{tool} job", pairs, nodes) \
                    if tool in ("korvane-networkx", "korvane-igraph") else None
                if note:
                    row.notes.append("job " + note)
                else:
                    row.job = self.job([self.python, peers, "work", tool, values, str(reps)])
                rows.append(row)
                report(row)

        duckdb = os.path.join(HERE, "compare_duckdb.mjs")
        memory = f"{max(1, int(self.limit / GIB))}GiB"
        for threads in sorted({1, self.threads}):
            row = Row(f"DuckDB, {threads} thread{'s' if threads > 1 else ''}")
            row.job = self.job([self.tools["node"], duckdb, "work", values, str(reps), str(threads),
                                memory], address_limit=False)
            row.csv, row.csv_check = self.rrw(
                [self.tools["node"], duckdb, "csv", csv, out("csv"), str(threads), memory],
                [out("csv"), out("edges.csv")], out("edges.csv"), reps, address_limit=False)
            rows.append(row)
            report(row)

        duel = self.csv_duel(key, csv, folder, pairs)
        for path in (values, graphml, csv):
            os.unlink(path)
        self.check_pairs(rows, pairs)
        return {"key": key, "title": title, "nodes": nodes, "pairs": pairs, "rows": rows,
                "duel": duel}

    def csv_contestants(self, key, csv, folder, pairs):
        """korvane run and DuckDB's CSV-to-CSV self-join, each on one thread and on every core."""
        duckdb = os.path.join(HERE, "compare_duckdb.mjs")
        memory = f"{max(1, int(self.limit / GIB))}GiB"
        cli = [self.tools["korvane"], "run", "Twinlink", csv, "-p", f"Property={PROPERTY}",
               "--max-edges", str(max(pairs, 1))]
        contestants = []
        for threads in sorted({1, self.threads}):
            plural = f"{threads} thread{'s' if threads > 1 else ''}"
            k = os.path.join(folder, f"{key}.k{threads}.csv")
            d = os.path.join(folder, f"{key}.d{threads}.csv")
            contestants.append((f"korvane, {plural}", cli + ["--threads", str(threads), "-o", k],
                                [k, k[:-4] + ".edges.csv"], True))
            contestants.append((f"DuckDB, {plural}",
                                [self.tools["node"], duckdb, "csv", csv, d, str(threads), memory],
                                [d, d[:-4] + ".edges.csv"], False))
        return contestants

    def csv_duel(self, key, csv, folder, pairs):
        """Each CSV-to-CSV contestant at least three times, in turns (one round runs each once),
        so that a change of the machine's load weighs on all alike. Answers, per contestant, its
        wall times, its peak RSS and the run() time korvane reported."""
        contestants = self.csv_contestants(key, csv, folder, pairs)
        results = {name: {"walls": [], "peak": 0, "run": [], "status": None}
                   for name, _, _, _ in contestants}
        rounds = max(3, self.args.repetitions)
        print(f"  CSV to CSV in turns, {rounds} rounds", flush=True)
        for _ in range(rounds):
            for name, command, files, limited in contestants:
                for path in files:
                    if os.path.exists(path):
                        os.unlink(path)
                outcome = run_child(command, timeout=self.args.timeout,
                                    address_limit=self.limit if limited else None)
                entry = results[name]
                if not outcome.ok:
                    entry["status"] = outcome.status
                    continue
                entry["walls"].append(outcome.wall)
                entry["peak"] = max(entry["peak"], outcome.peak_rss)
                found = re.search(r", ([0-9.]+) s$", outcome.result.get("stderr", "").strip())
                if found:
                    entry["run"].append(float(found.group(1)))
        for _, _, files, _ in contestants:
            for path in files:
                if os.path.exists(path):
                    os.unlink(path)
        for name, entry in results.items():
            walls = entry["walls"]
            print(f"  {name:<24} median {fmt_seconds(median(walls)) if walls else entry['status']}"
                  f"  min {fmt_seconds(min(walls)) if walls else ''}", flush=True)
        return results

    def scaling(self, folder):
        """korvane run on CSV over growing sizes of two shapes: nanoseconds per node and edge of
        the whole command and of run(), and peak bytes per added edge."""
        series = []
        divisor = 1  # the sizes the goal names, also under --quick: linearity shows only there
        for label, group_size, sizes in (("groups of 4", 4, (250_000, 500_000, 1_000_000,
                                                             2_000_000, 4_000_000)),
                                         ("groups of 100", 100, (100_000, 200_000, 400_000))):
            points = []
            for nodes in sizes:
                nodes //= divisor
                pairs = pairs_of(nodes, group_size)
                values, graphml, csv = write_inputs(folder, f"scale{nodes}", nodes, group_size,
                                                    self.tools)
                for path in (values, graphml):
                    os.unlink(path)
                out = os.path.join(folder, f"scale{nodes}.out.csv")
                points.append({"nodes": nodes, "pairs": pairs, "csv": csv, "out": out,
                               "command": [self.tools["korvane"], "run", "Twinlink", csv, "-p",
                                           f"Property={PROPERTY}", "--max-edges",
                                           str(max(pairs, 1)), "-o", out],
                               "walls": [], "runs": [], "peak": 0, "failed": False})
            # The sizes in turn, round after round: a slow spell of a shared machine then falls
            # on every size alike, where runs of one size after another would give it to one.
            for _ in range(SCALING_ROUNDS):
                for point in points:
                    if point["failed"]:
                        continue
                    # Each run writes new files, as the other contests do (replacing the last
                    # run's would have the kernel drop their cached pages inside this one).
                    for path in (point["out"], point["out"][:-4] + ".edges.csv"):
                        if os.path.exists(path):
                            os.unlink(path)
                    outcome = run_child(point["command"], timeout=self.args.timeout,
                                        address_limit=self.limit)
                    if not outcome.ok:
                        point["failed"] = True
                        continue
                    point["walls"].append(outcome.wall)
                    point["peak"] = max(point["peak"], outcome.peak_rss)
                    found = re.search(r", ([0-9.]+) s$", outcome.result.get("stderr", "").strip())
                    if found:
                        point["runs"].append(float(found.group(1)))
            results = []
            for point in points:
                for path in (point["csv"], point["out"], point["out"][:-4] + ".edges.csv"):
                    if os.path.exists(path):
                        os.unlink(path)
                nodes, pairs, walls, runs = (point["nodes"], point["pairs"], point["walls"],
                                             point["runs"])
                elements = nodes + pairs
                result = {"nodes": nodes, "pairs": pairs,
                          "wall_ns": min(walls) / elements * 1e9 if walls else None,
                          "run_ns": min(runs) / elements * 1e9 if runs else None,
                          "peak_per_edge": point["peak"] / pairs if pairs and walls else None}
                print(f"  scaling {label} {nodes:,} nodes: "
                      f"{result['wall_ns'] or 0:.0f} ns/element, run() {result['run_ns'] or 0:.0f}",
                      flush=True)
                results.append(result)
            series.append({"label": label, "group_size": group_size, "points": results})
        return series

    def check_pairs(self, rows, pairs):
        reference = rows[0].job.result if rows[0].job and rows[0].job.ok else None
        expected = (pairs, reference["checksum"]) if reference else None

        def verdict(result):
            if result is None or expected is None:
                return None
            got = (int(result.get("labelled", -1)), int(result.get("checksum", -1)))
            return got == expected and int(result.get("edges", -1)) == pairs

        for row in rows:
            if row.job and row.job.ok and "checksum" in row.job.result:
                row.checks.append(("job", verdict(row.job.result)))
            for what, outcomes, check in (("GraphML", row.graphml, getattr(row, "graphml_check", None)),
                                          ("CSV", row.csv, getattr(row, "csv_check", None))):
                if outcomes and outcomes[-1].ok:
                    row.checks.append((what, verdict(check.result) if check and check.ok else False))
        if reference and reference["labelled"] != pairs:
            rows[0].checks.append(("expected count", False))


# ---------------------------------------------------------------------------------------------
# The report


def fmt_seconds(s):
    if s is None:
        return "n/a"
    return f"{s:.3f} s" if s < 10 else f"{s:.1f} s"


def fmt_bytes(b):
    if not b:
        return ""
    return f"{b / GIB:.2f} GiB" if b >= GIB else f"{b / (1 << 20):.0f} MiB"


def fmt_ratio(x):
    return "" if x is None else (f"{x:.2f}x" if x < 10 else f"{x:.1f}x")


def status_text(outcomes):
    o = outcomes[-1]
    return {"timeout": "over the time limit", "memory": "out of memory", "failed": "failed"}[o.status] \
        + (f" ({o.message})" if o.message and o.status == "failed" else "")


def table(shapes, threads):
    head = ("| shape | contestant | job alone | ÷ run() | job peak RSS | GraphML read-run-write | "
            "÷ korvane | peak RSS | CSV read-run-write | ÷ korvane | peak RSS | same pairs |")
    lines = [head, "|" + "---|" * 12]
    for shape in shapes:
        rows = shape["rows"]
        run = rows[0].job_seconds()
        kg = Row.rrw_seconds(rows[0].graphml)
        kc = Row.rrw_seconds(rows[0].csv)
        for index, row in enumerate(rows):
            cells = [f"({shape['key']}) {shape['pairs']:,} pairs" if index == 0 else "", row.name]
            if row.job and row.job.ok:
                s = row.job_seconds()
                cells += [fmt_seconds(s), fmt_ratio(s / run) if run else "", fmt_bytes(row.job.peak_rss)]
            elif row.job:
                cells += [status_text([row.job]), "", fmt_bytes(row.job.peak_rss)]
            else:
                cells += [next((n for n in row.notes if n.startswith("job")), "n/a")
                          .replace("job skipped", "skipped"), "", ""]
            for outcomes, base, kind in ((row.graphml, kg, "GraphML"), (row.csv, kc, "CSV")):
                if outcomes:
                    s = Row.rrw_seconds(outcomes)
                    if s is not None:
                        cells += [fmt_seconds(s), fmt_ratio(s / base) if base else "",
                                  fmt_bytes(max(o.peak_rss for o in outcomes))]
                    else:
                        cells += [status_text(outcomes), "", fmt_bytes(outcomes[-1].peak_rss)]
                else:
                    note = next((n for n in row.notes if n.startswith(kind)), None)
                    cells += [note.replace(f"{kind} skipped", "skipped") if note else "n/a", "", ""]
            checks = [c for c in row.checks if c[1] is not None]
            cells.append("yes" if checks and all(c[1] for c in checks) else
                         ("NO: " + ", ".join(c[0] for c in checks if not c[1])) if checks else "")
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def targets(shapes):
    """Each target with its figure on every shape, and whether it is met."""
    def job(rows, name):
        row = next((r for r in rows if r.name == name), None)
        return row.job_seconds() if row else None

    def rrw(rows, name):
        row = next((r for r in rows if r.name == name), None)
        return Row.rrw_seconds(row.graphml) if row and row.graphml else None

    duck1 = "DuckDB, 1 thread"
    goals = [
        ("run() faster than DuckDB on 1 thread (DuckDB ÷ run() > 1)",
         lambda rows: ratio(job(rows, duck1), job(rows, "korvane Twinlink")), lambda x: x > 1),
        ("run() ≥ 3x faster than python-igraph",
         lambda rows: ratio(job(rows, "python-igraph"), job(rows, "korvane Twinlink")), lambda x: x >= 3),
        ("run() ≥ 3x faster than pandas",
         lambda rows: ratio(job(rows, "pandas"), job(rows, "korvane Twinlink")), lambda x: x >= 3),
        ("run() ≥ 20x faster than networkx",
         lambda rows: ratio(job(rows, "networkx"), job(rows, "korvane Twinlink")), lambda x: x >= 20),
        ("run() within 1.25x of the plain C++ baseline (run() ÷ baseline ≤ 1.25)",
         lambda rows: ratio(job(rows, "korvane Twinlink"), job(rows, "plain C++ baseline")),
         lambda x: x <= 1.25),
        ("korvane GraphML read-run-write ≥ 10x faster than networkx's",
         lambda rows: ratio(rrw(rows, "networkx"), rrw(rows, "korvane Twinlink")), lambda x: x >= 10),
        ("korvane GraphML read-run-write ≥ 2x faster than python-igraph's",
         lambda rows: ratio(rrw(rows, "python-igraph"), rrw(rows, "korvane Twinlink")), lambda x: x >= 2),
        ("korvane.twinlink ≥ 10x faster than the networkx loop, conversion included",
         lambda rows: ratio(job(rows, "networkx"), job(rows, TWINLINK_NETWORKX)), lambda x: x >= 10),
        ("korvane.twinlink on igraph at least as fast as the igraph loop, conversion included",
         lambda rows: ratio(job(rows, "python-igraph"), job(rows, TWINLINK_IGRAPH)),
         lambda x: x >= 1),
        ("korvane.twinlink_pairs ≥ 3x faster than the pandas self-merge, conversion included",
         lambda rows: ratio(job(rows, "pandas"), job(rows, TWINLINK_PAIRS)), lambda x: x >= 3),
        ("korvane.twinlink_pairs faster than DuckDB on 1 thread (DuckDB ÷ twinlink_pairs > 1)",
         lambda rows: ratio(job(rows, duck1), job(rows, TWINLINK_PAIRS)), lambda x: x > 1),
        ("run()'s peak heap per added edge ≤ 80 B (1.25 x 64 B)",
         lambda rows: getattr(rows[0], "heap_per_edge", None), lambda x: x <= 80),
    ]
    head = "| target | " + " | ".join(f"({s['key']})" for s in shapes) + " | met |"
    lines = [head, "|" + "---|" * (len(shapes) + 2)]
    verdicts = []
    for text, figure, good in goals:
        cells, met = [], []
        for s in shapes:
            x = figure(s["rows"])
            if x is None:
                cells.append("n/a")
                continue
            ok = good(x)
            met.append(ok)
            unit = " B" if "heap" in text else "x"
            # Near 1 a ratio needs a third decimal to tell which side of the target it is on.
            shown = f"{x:.1f}{unit}" if unit == " B" else f"{x:.3f}x" if 0.95 < x < 1.05 else fmt_ratio(x)
            cells.append(shown + (" ✓" if ok else " ✗"))
        verdict = "yes" if met and all(met) else ("no" if met else "n/a")
        verdicts.append((text, verdict))
        lines.append(f"| {text} | " + " | ".join(cells) + f" | {verdict} |")
    return "\n".join(lines), verdicts


def ratio(a, b):
    return a / b if a is not None and b else None


def memory_table(shapes):
    lines = ["| shape | run() heap / edge | baseline heap / edge | korvane GraphML process peak / edge |",
             "|---|---|---|---|"]
    for s in shapes:
        rows, pairs = s["rows"], s["pairs"]
        if not pairs:
            lines.append(f"| ({s['key']}) | no edges | no edges | no edges |")
            continue
        graphml = rows[0].graphml
        rss = max(o.peak_rss for o in graphml) / pairs if graphml and graphml[-1].ok else None
        cell = lambda x: f"{x:.1f} B" if x is not None else "n/a"
        lines.append(f"| ({s['key']}) | {cell(getattr(rows[0], 'heap_per_edge', None))} | "
                     f"{cell(getattr(rows[1], 'heap_per_edge', None))} | {cell(rss)} |")
    return "\n".join(lines)


def duel_table(shapes):
    """korvane run against DuckDB's CSV-to-CSV self-join, on one thread and on every core."""
    lines = ["| shape | contestant | median | minimum | peak RSS | DuckDB ÷ korvane (median) |",
             "|---|---|---|---|---|---|"]
    verdicts = []
    for s in shapes:
        duel = s.get("duel") or {}
        names = list(duel)
        for index, name in enumerate(names):
            entry = duel[name]
            walls = entry["walls"]
            cells = [f"({s['key']})" if index == 0 else "", name]
            if walls:
                cells += [fmt_seconds(median(walls)), fmt_seconds(min(walls)),
                          fmt_bytes(entry["peak"])]
            else:
                cells += [entry["status"] or "n/a", "", ""]
            ratio_cell = ""
            if name.startswith("DuckDB"):
                mine = duel.get(name.replace("DuckDB", "korvane"))
                if walls and mine and mine["walls"]:
                    r = median(walls) / median(mine["walls"])
                    ratio_cell = fmt_ratio(r)
                    verdicts.append((s["key"], name.split(", ")[1], r))
            cells.append(ratio_cell)
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines), verdicts


def scaling_table(series):
    lines = ["| shape | nodes | added edges | whole command ns / element | run() ns / element | "
             "peak bytes / added edge |", "|---|---|---|---|---|---|"]
    spread = []
    for sr in series:
        walls = [p["wall_ns"] for p in sr["points"] if p["wall_ns"]]
        runs = [p["run_ns"] for p in sr["points"] if p["run_ns"]]
        for p in sr["points"]:
            cell = lambda x, f: f.format(x) if x is not None else "n/a"
            lines.append(f"| {sr['label']} | {p['nodes']:,} | {p['pairs']:,} | "
                         f"{cell(p['wall_ns'], '{:.0f}')} | {cell(p['run_ns'], '{:.0f}')} | "
                         f"{cell(p['peak_per_edge'], '{:.0f} B')} |")
        # Where each figure is highest: what a miss would take depends on it.
        top = lambda key: max((p for p in sr["points"] if p[key]), key=lambda p: p[key],
                              default={"nodes": None, "pairs": None})
        spread.append((sr["label"], max(walls) / min(walls) if walls else None,
                       max(runs) / min(runs) if runs else None, sr["points"][0]["nodes"],
                       top("wall_ns")["nodes"], top("run_ns")["nodes"], sr.get("group_size"),
                       top("run_ns")["pairs"]))
    return "\n".join(lines), spread


def details(shapes):
    lines = []
    for s in shapes:
        lines.append(f"- ({s['key']}) {s['title']}:")
        for row in s["rows"]:
            parts = []
            if row.job and row.job.ok:
                parts.append("job runs " + ", ".join(f"{x:.3f}" for x in row.job.result["work_s"]) + " s")
            for kind, outcomes in (("GraphML", row.graphml), ("CSV", row.csv)):
                if not outcomes:
                    continue
                walls = ", ".join(f"{o.wall:.3f}" for o in outcomes)
                text = f"{kind} processes {walls} s"
                last = outcomes[-1]
                if last.ok:
                    steps = {k: v for k, v in last.result.items() if k.endswith("_s")}
                    if steps:
                        text += " (last: " + ", ".join(f"{k[:-2].replace('_', ' ')} {v:.2f} s"
                                                       for k, v in steps.items()) + ")"
                    m = re.search(r"([0-9.]+) s\s*$", last.result.get("stderr", ""))
                    if m and row.name.startswith("korvane"):
                        text += f" (run() inside: {m.group(1)} s)"
                elif last.message:
                    text += f" ({last.message})"
                parts.append(text)
            parts += [n for n in row.notes]
            if parts:
                lines.append(f"  - {row.name}: " + "; ".join(parts))
    return "\n".join(lines)


def revision():
    """The commit measured, and whether tracked files differed from it."""
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                          text=True).stdout.strip() or "unknown"
    dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout
    changed = [line[3:] for line in dirty.splitlines() if len(line) > 3]
    return f"commit {head}" + (" with uncommitted changes to " + ", ".join(changed) if changed else "")


def machine(python, tools, measured_revision, loads):
    def first_line(command, cwd=None):
        try:
            return subprocess.run(command, capture_output=True, text=True, timeout=60, cwd=cwd).stdout \
                .strip().splitlines()[0]
        except (OSError, IndexError, subprocess.SubprocessError):
            return "unknown"

    cpu = "unknown"
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                cpu = line.split(":", 1)[1].strip()
    except OSError:
        pass
    with open("/proc/cpuinfo") as f:
        cache = next((line.split(":", 1)[1].strip() for line in f if line.startswith("cache size")), "")
    if cache:
        cpu += f" ({cache} cache per core)"
    memory = "unknown"
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                memory = f"{int(line.split()[1]) / (1 << 20):.1f} GiB"
    os_name = platform.platform()
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        os_name = fields.get("PRETTY_NAME", os_name).strip('"') + f", Linux {platform.release()}"
    compiler = "unknown"
    cache = os.path.join(tools["build"], "CMakeCache.txt")
    build_type = ""
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    compiler = first_line([line.split("=", 1)[1].strip(), "--version"])
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    build_type = line.split("=", 1)[1].strip()
    versions = subprocess.run(
        [python, "-c", "import sys, networkx, igraph, pandas, numpy; "
                       "print(sys.version.split()[0], networkx.__version__, igraph.__version__, "
                       "pandas.__version__, numpy.__version__)"],
        capture_output=True, text=True).stdout.split()
    duckdb = first_line([tools["node"], "--input-type=module", "-e",
                         "import { DuckDBInstance } from '@duckdb/node-api';"
                         "const c = await (await DuckDBInstance.create(':memory:')).connect();"
                         "console.log((await c.runAndReadAll('SELECT version()')).getRows()[0][0]);"],
                        cwd=HERE)
    return [
        ("CPU", f"{cpu}, {os.cpu_count()} cores"),
        ("memory", memory),
        ("OS", os_name),
        ("compiler", f"{compiler}, build type {build_type or 'unknown'}"),
        ("korvane", f"{measured_revision}, built by the script before the run"),
        ("load average (1 min) at the start and the end", " and ".join(f"{x:.1f}" for x in loads)
         + " (the machine is shared; contestants ran one at a time)"),
        ("Python", versions[0] if versions else "unknown"),
        ("networkx, python-igraph, pandas, numpy", ", ".join(versions[1:5]) if versions else "unknown"),
        ("node, DuckDB (@duckdb/node-api)", f"{first_line([tools['node'], '--version'])}, {duckdb}"),
    ]


# ---------------------------------------------------------------------------------------------
# The file formats alone: one graph read and written again in GEXF and in GML


def formats_graph(folder, nodes, tools):
    """Shape (b)'s values on `nodes` nodes, two edges from each node with a weight, as GraphML;
    korvane turns it into the GEXF and GML inputs. Answers their paths and the edge count."""
    values_path = os.path.join(folder, "formats.values.txt")
    with open(values_path, "wb") as f:
        subprocess.run([tools["bench_compare"], "values", str(nodes), "100"], stdout=f, check=True)
    with open(values_path, encoding="utf-8") as f:
        values = f.read().split("\n")[:-1]
    source = os.path.join(folder, "formats.graphml")
    with open(source, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
                f'  <key id="d0" for="node" attr.name="{PROPERTY}" attr.type="string"/>\n'
                '  <key id="d1" for="edge" attr.name="weight" attr.type="double"/>\n'
                '  <graph id="G" edgedefault="directed">\n')
        f.writelines(f'    <node id="n{i}"><data key="d0">{v}</data></node>\n'
                     for i, v in enumerate(values))
        f.writelines(f'    <edge source="n{i}" target="n{(i * k + 1) % nodes}"><data key="d1">'
                     f'{(i % 97) / 8}</data></edge>\n' for i in range(nodes) for k in (7, 13))
        f.write("  </graph>\n</graphml>\n")
    paths = {}
    for fmt in ("gexf", "gml"):
        paths[fmt] = os.path.join(folder, f"formats.{fmt}")
        # GEXF 1.2, which Debian's networkx 2.8 reads (it knows no 1.3)
        subprocess.run([tools["korvane"], "convert", source, paths[fmt]] +
                       (["--gexf-version", "1.2"] if fmt == "gexf" else []), check=True)
    os.unlink(source)
    os.unlink(values_path)
    return paths, 2 * nodes


def count_elements(fmt, path):
    """Nodes and edges in a GEXF or GML file, counted by their opening tags or keys."""
    node = re.compile(r"^\s*<node[ >/]" if fmt == "gexf" else r"^\s*node\s*\[?\s*$")
    edge = re.compile(r"^\s*<edge[ >/]" if fmt == "gexf" else r"^\s*edge\s*\[?\s*$")
    nodes = edges = 0
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            nodes += bool(node.match(line))
            edges += bool(edge.match(line))
    return nodes, edges


def formats_bench(bench, folder):
    nodes = 10_000 if bench.args.quick else 100_000
    print(f"\n== formats: {nodes:,} nodes, {2 * nodes:,} edges, GEXF and GML", flush=True)
    paths, edges = formats_graph(folder, nodes, bench.tools)
    reps = 1 if bench.args.quick else bench.args.repetitions
    results = []
    for fmt in ("gexf", "gml"):
        out = os.path.join(folder, f"formats.out.{fmt}")
        size = os.path.getsize(paths[fmt])
        for name, command in (
                ("korvane convert", [bench.tools["korvane"], "convert", paths[fmt], out] +
                 (["--gexf-version", "1.2"] if fmt == "gexf" else [])),
                ("networkx", [bench.python, os.path.join(HERE, "compare_peers.py"), "convert",
                              "networkx", fmt, paths[fmt], out])):
            outcomes = []
            for _ in range(reps):
                if os.path.exists(out):
                    os.unlink(out)
                outcome = run_child(command, timeout=bench.args.timeout, address_limit=bench.limit)
                outcomes.append(outcome)
                if not outcome.ok:
                    break
            kept = count_elements(fmt, out) if outcomes[-1].ok else None
            if os.path.exists(out):
                os.unlink(out)
            results.append({"format": fmt, "name": name, "outcomes": outcomes, "bytes": size,
                            "kept": kept, "nodes": nodes, "edges": edges})
            wall = Row.rrw_seconds(outcomes)
            print(f"  {fmt:<5} {name:<16} " + (f"{wall:.3f} s" if wall is not None else
                                                status_text(outcomes)) +
                  f", kept {kept}", flush=True)
    for path in paths.values():
        os.unlink(path)
    return results


def formats_table(results):
    lines = ["| format | contestant | read and write | ÷ korvane | peak RSS | nodes, edges written |",
             "|---|---|---|---|---|---|"]
    base = {}
    for r in results:
        wall = Row.rrw_seconds(r["outcomes"])
        if r["name"] == "korvane convert":
            base[r["format"]] = wall
        kept = r["kept"]
        kept_text = "n/a" if kept is None else (
            f"{kept[0]:,}, {kept[1]:,}" + (" ✓" if kept == (r["nodes"], r["edges"]) else " ✗"))
        peak = max(o.peak_rss for o in r["outcomes"])
        lines.append(f"| {r['format'].upper()} ({fmt_bytes(r['bytes'])}) | {r['name']} | "
                     + (fmt_seconds(wall) if wall is not None else status_text(r["outcomes"]))
                     + f" | {fmt_ratio(ratio(wall, base.get(r['format'])))} | {fmt_bytes(peak)} | "
                     + kept_text + " |")
    return "\n".join(lines)


def formats_targets(results):
    lines, verdicts = [], []
    for fmt in ("gexf", "gml"):
        walls = {r["name"]: Row.rrw_seconds(r["outcomes"]) for r in results if r["format"] == fmt}
        kept = all(r["kept"] == (r["nodes"], r["edges"]) for r in results if r["format"] == fmt)
        x = ratio(walls.get("networkx"), walls.get("korvane convert"))
        ok = x is not None and x >= 10 and kept
        text = f"korvane reads and writes {fmt.upper()} ≥ 10x faster than networkx"
        verdicts.append((text, "yes" if ok else ("n/a" if x is None else "no")))
        lines.append(f"| {text} | " + ("n/a" if x is None else fmt_ratio(x) + (" ✓" if ok else " ✗"))
                     + f" | {verdicts[-1][1]} |")
    return "\n".join(["| target | ratio | met |", "|---|---|---|"] + lines), verdicts


def formats_section(results):
    if not results:
        return ""
    table_text = formats_table(results)
    targets_text, _ = formats_targets(results)
    n = results[0]["nodes"]
    return f"""
## GEXF and GML files

One graph of {n:,} nodes (shape (b)'s values) and {2 * n:,} weighted edges, written by korvane
as GEXF 1.2 and as GML; each contestant reads the file and writes it again in the same format, in a
process of its own (`korvane convert IN OUT`; networkx's `read_gexf` + `write_gexf`, `read_gml` +
`write_gml`). Wall time of the process, median of the repetitions; the last column counts the
nodes and edges of the file written.

{table_text}

{targets_text}
"""


def write_formats_report(path, results, args, python, tools, started, measured_revision):
    info = machine(python, tools, measured_revision, (os.getloadavg()[0], os.getloadavg()[0]))
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    text = (f"# korvane's GEXF and GML beside networkx's\n\nMeasured {now} by `python3 "
            f"bench/compare.py --formats-only{' --quick' if args.quick else ''}` (total "
            f"{time.time() - started:.0f} s).\n\n## Machine\n\n"
            + "\n".join(f"- {k}: {v}" for k, v in info) + "\n" + formats_section(results))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return text


def goals(duel_verdicts, spread):
    """One sentence per goal of the whole command: met or missed, and what a miss would take."""
    lines = []
    for threads in sorted({t for _, t, _ in duel_verdicts}):
        figures = [(k, r) for k, t, r in duel_verdicts if t == threads]
        missed = [k for k, r in figures if r < 1]
        text = ", ".join(f"({k}) {fmt_ratio(r)}" for k, r in figures)
        if not missed:
            lines.append(f"- Ahead of DuckDB CSV-to-CSV on {threads}: met ({text}).")
        else:
            lines.append(f"- Ahead of DuckDB CSV-to-CSV on {threads}: missed on "
                         f"{', '.join('(' + k + ')' for k in missed)} ({text}); it would take "
                         "filling the properties on the reading threads (a value storage built "
                         "per piece of the table, which the container cannot do today) and, for "
                         "many pairs, fewer fresh pages per added edge in run() (one heap label "
                         "per edge is the plug-in's design): see the machine's load above.")
    for label, whole, run, smallest, whole_top, run_top, group_size, run_pairs in spread:
        if whole is None:
            continue
        verdict = "met" if whole <= 1.2 and (run is None or run <= 1.2) else "missed"
        run_text = f", run() {run:.2f}x" if run is not None else ""
        reasons = []
        if whole > 1.2 and whole_top == smallest:
            reasons.append(
                "the whole command costs the most per element at the smallest size, where its "
                "fixed costs weigh most (the process's start and end, and the threads each "
                "parallel step starts and ends): it would take threads kept from one step to the "
                "next")
        elif whole > 1.2 and whole_top == run_top and run is not None and run > 1.2:
            reasons.append(f"the whole command is highest where run() is, at {whole_top:,} nodes")
        elif whole > 1.2:
            reasons.append(f"the whole command is highest at {whole_top:,} nodes")
        if run is not None and run > 1.2 and group_size == 4 and run_top == 1_000_000:
            reasons.append(
                "run() grows with the grouping of the nodes (one table outgrows the processor's "
                "cache at a million nodes, a cache the machine's other work shares: that point "
                "varies the most from run to run): it would take a grouping whose cost per node "
                "does not depend on the cache")
        elif run is not None and run > 1.2:
            reasons.append(f"run() is highest at {run_top:,} nodes, where {run_pairs:,} edges "
                           "are linked: see the machine's load above")
        tail = "" if verdict == "met" else "; " + "; ".join(reasons)
        lines.append(f"- Linear on {label}: {verdict} (the largest over the smallest ns per "
                     f"element: whole command {whole:.2f}x{run_text}){tail}.")
    return "\n".join(lines) if lines else "- (no CSV-to-CSV run in this report)"


def write_report(path, shapes, args, python, tools, started, measured_revision, loads,
                 series=None, format_results=None):
    full = [s for s in shapes if s["rows"]]  # --csv-only runs the CSV-to-CSV contest alone
    rows_table = table(full, os.cpu_count()) if full else "(not run: --csv-only)"
    targets_table, verdicts = targets(full) if full else ("(not run: --csv-only)", [])
    duel_text, duel_verdicts = duel_table(shapes)
    scaling_text, spread = ("", [])
    if series:
        scaling_text, spread = scaling_table(series)
        scaling_text = ("## Scaling\n\nkorvane run on CSV (read, run, write), the fastest of "
                        f"{SCALING_ROUNDS} runs per size, the sizes of a shape taken in turn, each "
                        "run writing new files; an element is a node or an added edge.\n\n"
                        + scaling_text)
    goals_text = goals(duel_verdicts, spread)
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    info = machine(python, tools, measured_revision, loads)
    command = "python3 bench/compare.py" + ("" if args.shapes == "a,b,c,d" else f" --shapes {args.shapes}") \
        + (" --quick" if args.quick else "") + (" --scaling" if args.scaling else "") \
        + (" --csv-only" if args.csv_only else "")
    text = f"""# Twinlink beside the tools its users would pick instead

Measured {now} by `{command}` (total {time.time() - started:.0f} s). Regenerate with the same
command; `--quick` writes `RESULTS-quick.md` instead.

## Machine

{chr(10).join(f"- {k}: {v}" for k, v in info)}

## Times, peak memory and ratios

Job alone: the grouping and the labelled pairs, on nodes already in memory, median of the
repetitions (Twinlink's `run()` and the plain baseline take turns, one repetition per process, so
that a change of the machine's speed weighs on both alike). Read-run-write: the wall time of one process that reads the file, does the job and
writes the result, median of the repetitions. `÷ run()` is the contestant's job time divided by
Twinlink's `run()`; `÷ korvane` its read-run-write time divided by `korvane run Twinlink`'s on the
same format. Above 1, korvane is faster. Peak RSS is each process's own (`wait4`), set-up included.
Memory limit {args.memory_limit_gib:g} GiB per process, time limit {args.timeout:.0f} s.

{rows_table}

## Targets

{targets_table}

## Bytes per added edge

The design's minimum is 64 B per added edge: one heap label string (48 B with glibc), one 8-byte
storage slot, the graph's 8-byte edge record. Heap figures are the peak heap bytes the work added,
counted by bench/HeapMeter.cpp in one more run (`bench_compare_heap`, on glibc's allocator, which it
counts; the timed runs allocate through the command's own, mimalloc); the last column is the whole korvane process (its input graph, reader and writer
included) divided by the edges.

{memory_table(full) if full else "(not run: --csv-only)"}

## CSV to CSV: korvane run against DuckDB, on one thread and on every core

Read the node table, join every two nodes of equal value, write the node and edge tables:
`korvane run Twinlink --threads N` against compare_duckdb.mjs's `csv` (`SET threads = N`).
The four contestants run in turns, {max(3, args.repetitions)} rounds; wall time of each process.

{duel_text}

{scaling_text}

## Goals

{goals_text}

## Details

{details(full) if full else "(not run: --csv-only)"}

{formats_section(format_results)}
## How each contestant does the job

- korvane Twinlink: `run()` through the plug-in loader, the way a host calls it
  (`bench_compare run`); `korvane run Twinlink FILE -p Property=value -o OUT` for read-run-write.
- plain C++ baseline: bench_run's loop, `std::unordered_map<std::string, std::vector<unsigned>>`,
  one pair and one heap `std::string` label per pair (`bench_compare baseline`).
- networkx: a dict of lists over `G.nodes(data="value")`, `itertools.combinations`,
  `DiGraph.add_edges_from(pairs, addEdgeProperty="value")`; `read_graphml` / `write_graphml`.
- python-igraph: the same grouping over `g.vs["value"]`, `g.add_edges(pairs,
  attributes={{"addEdgeProperty": [...]}})`; `Graph.Read_GraphML` / `write_graphml`.
- pandas: `nodes.merge(nodes, on="value")`, rows with `id_a < id_b`, a label column; for
  read-run-write `read_csv` of the node table, the same merge ordered by row position, `to_csv`
  of the node table and of the edge table. pandas has no GraphML writer: GraphML is n/a.
- korvane.twinlink on networkx: `korvane.twinlink(G, "value", inplace=True)` on the DiGraph the
  networkx row starts from, timed whole: reading the attribute from networkx's node dicts, the
  plug-in's run, and the new edges written into networkx's adjacency dicts, each with its own
  attribute dict as `add_edges_from` makes them.
- korvane.twinlink on python-igraph: `korvane.twinlink(g, "value", inplace=True)` on the graph the
  python-igraph row starts from, timed whole: the vertex attribute's texts, the plug-in's run, and
  the new edges with their label given to igraph's `add_edges`.
- korvane.twinlink_pairs on pandas: `korvane.twinlink_pairs(nodes, "value", id_column="id")` on
  the frame the pandas row starts from, timed whole: the column's texts, the plug-in's run, and
  the (source, target, value) frame built from numpy buffers.
- DuckDB: `CREATE TABLE pairs AS SELECT a.id, b.id, 'value' FROM nodes a JOIN nodes b ON
  a.value = b.value AND a.id < b.id`; for read-run-write `read_csv` into a table, `COPY (the same
  join on rowid) TO` the edge table and `COPY nodes TO` the node table. No GraphML: n/a.
- Same pairs: every contestant's labelled pairs, from its result (job) or read back from the file
  it wrote (read-run-write), have the count and the order-independent checksum of the in-process
  run's, and it added no other edge.
"""
    # What follows the marker in the file written before (figures of other benchmarks) is kept.
    marker = "<!-- kept across runs of compare.py -->"
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            previous = f.read()
        if marker in previous:
            text += "\n" + previous[previous.index(marker):]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return rows_table, targets_table


# ---------------------------------------------------------------------------------------------


def python_module_configured(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            return "KORVANE_PYTHON:BOOL=ON" in f.read()
    except OSError:
        return False


def prepare_tools(args):
    build = os.path.abspath(args.build_dir)
    if not args.no_build:
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja"], check=True)
        targets = ["korvane", "twinlink", "bench_compare", "bench_compare_heap"]
        if python_module_configured(build):
            targets.append("korvane-python")
        subprocess.run(["cmake", "--build", build, "--target", *targets], check=True)
    tools = {"build": build, "korvane": os.path.join(build, "bin", "korvane"),
             "bench_compare": os.path.join(build, "bin", "bench_compare"),
             "bench_compare_heap": os.path.join(build, "bin", "bench_compare_heap"),
             "node": shutil.which("node")}
    for name in ("korvane", "bench_compare", "bench_compare_heap"):
        if not os.access(tools[name], os.X_OK):
            sys.exit(f"compare.py: {tools[name]} is missing; build it first")
    if tools["node"] is None:
        sys.exit("compare.py: node is missing (apt-get install nodejs npm)")
    # The Python module's rows need the build's package on the peers' path.
    package = os.path.join(build, "python")
    if python_module_configured(build) and os.path.isdir(os.path.join(package, "korvane")):
        tools["python_module"] = package
        os.environ["PYTHONPATH"] = os.pathsep.join(
            p for p in (package, os.environ.get("PYTHONPATH")) if p)
    else:
        print("compare.py: the build has no Python module (-DKORVANE_PYTHON=ON): its rows are "
              "left out", flush=True)
    if not os.path.exists(os.path.join(HERE, "node_modules", "@duckdb", "node-api")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True)
    return tools


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shapes", default="a,b,c,d", help="shapes to run, e.g. a,b (default all)")
    parser.add_argument("--quick", action="store_true",
                        help="a tenth of every size, one repetition; writes RESULTS-quick.md")
    parser.add_argument("--repetitions", type=int, default=3,
                        help="runs per contestant, median taken (shapes over 10M pairs: 1)")
    parser.add_argument("--repeat-below", type=float, default=30,
                        help="repeat a read-run-write only while it takes less (s)")
    parser.add_argument("--timeout", type=float, default=300, help="time limit per process (s)")
    parser.add_argument("--memory-limit-gib", type=float, default=None,
                        help="memory limit per process (default: 16, or 3/4 of the memory if less)")
    parser.add_argument("--output", help="the Markdown file to write (default bench/RESULTS.md)")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--no-build", action="store_true", help="use the build as it is")
    parser.add_argument("--csv-only", action="store_true",
                        help="only korvane and DuckDB CSV-to-CSV, in turns, on every shape")
    parser.add_argument("--scaling", action="store_true",
                        help="also the scaling series: korvane run on CSV over growing sizes")
    parser.add_argument("--workdir", help="where the graphs go (default: a new folder in /tmp)")
    parser.add_argument("--formats-only", action="store_true",
                        help="only the GEXF and GML files; writes RESULTS-formats.md")
    args = parser.parse_args()
    keys = [k.strip() for k in args.shapes.split(",") if k.strip()]
    if not keys or any(k not in SHAPES for k in keys):
        parser.error("--shapes takes letters among " + ",".join(SHAPES))
    args.shapes = ",".join(keys)
    if args.memory_limit_gib is None:
        total = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
        args.memory_limit_gib = min(16.0, 0.75 * total / GIB)
    output = args.output or os.path.join(HERE, "RESULTS-quick.md" if args.quick else "RESULTS.md")

    started = time.time()
    python = peer_python()
    tools = prepare_tools(args)
    measured_revision = revision()
    load_at_start = os.getloadavg()[0]
    folder = args.workdir or tempfile.mkdtemp(prefix="korvane-compare-")
    os.makedirs(folder, exist_ok=True)
    bench = Bench(args, tools, python)
    try:
        if args.formats_only:
            results = formats_bench(bench, folder)
            output = args.output or os.path.join(
                HERE, "RESULTS-formats-quick.md" if args.quick else "RESULTS-formats.md")
            print("\n" + write_formats_report(output, results, args, python, tools, started,
                                              measured_revision) + f"\nwritten to {output}")
            return 0
        shapes = [bench.shape(k, folder) for k in keys]
        series = bench.scaling(folder) if args.scaling else None
        format_results = None if args.csv_only else formats_bench(bench, folder)
    finally:
        if not args.workdir:
            shutil.rmtree(folder, ignore_errors=True)
    rows_table, targets_table = write_report(output, shapes, args, python, tools, started,
                                             measured_revision, (load_at_start, os.getloadavg()[0]),
                                             series, format_results)
    print("\n" + rows_table + "\n\n" + targets_table + f"\n\nwritten to {output}")
    bad = [s["key"] for s in shapes for r in s["rows"] for c in r.checks if c[1] is False]
    if bad:
        print("compare.py: some contestants produced other pairs: shapes " + ",".join(sorted(set(bad))))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
