#!/usr/bin/env python3
"""`korvane pairs` on a local Dask cluster of 1, 2 and 4 workers beside DuckDB's self-join on the
same CSV with the same threads; writes its section of bench/RESULTS.md.

    /usr/bin/python3 bench/dask_pairs.py                       # the sizes below
    /usr/bin/python3 bench/dask_pairs.py --rows 2000000,200000 --workers 1,2

For each shape it writes one CSV node table (id, value), rows in random order, every value shared
by exactly the group's size of rows, and runs, one after the other, each in a process of its own:
`korvane pairs` with N worker processes of one thread (the job's time is the one korvane prints,
from the first read to the last part file renamed into place, the cluster's start not counted; the
wall time of the process is given too), and DuckDB (`pairs_duckdb.mjs`: read the CSV into a table,
COPY the self-join to one CSV file) with N threads. Both write every pair (source, target, value) to
CSV; the pair counts are checked against each other and against the shape. Outputs are removed
after each run.

Needs: a build (`build/bin/korvane` and the Python package in build/python), node and `npm ci` in
bench/ (run when node_modules is missing).
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BEGIN = "<!-- korvane pairs on Dask: begin (written by bench/dask_pairs.py) -->"
END = "<!-- korvane pairs on Dask: end -->"
SUMMARY = re.compile(r'(?P<rows>\d+) rows, (?P<pairs>\d+) pairs written to .* \((?P<files>\d+) '
                     r'files\), (?P<groups>\d+) groups, largest (?P<largest>\d+), '
                     r'(?P<seconds>[0-9.]+) s$')


def write_table(path, rows, group, seed):
    rng = np.random.default_rng(seed)
    values = rng.permutation(np.repeat(np.arange(rows // group, dtype=np.int64), group))
    table = pd.DataFrame({"id": np.arange(len(values), dtype=np.int64), "value": values})
    table.to_csv(path, index=False, chunksize=1 << 20)
    return len(values)


def run_korvane(korvane, table, out, workers, timeout):
    start = time.monotonic()
    done = subprocess.run([korvane, "pairs", table, "--column", "value", "--id", "id", "-o", out,
                           "--workers", str(workers), "--threads-per-worker", "1"],
                          capture_output=True, text=True, timeout=timeout)
    wall = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(f"korvane pairs failed ({done.returncode}): {done.stderr.strip()}")
    found = SUMMARY.search(done.stderr.strip().splitlines()[-1])
    return {"job_s": float(found["seconds"]), "wall_s": wall, "pairs": int(found["pairs"]),
            "files": int(found["files"])}


def run_duckdb(table, out, threads, memory_limit, timeout):
    done = subprocess.run(["node", os.path.join(HERE, "pairs_duckdb.mjs"), table, out,
                           str(threads), memory_limit], capture_output=True, text=True,
                          timeout=timeout, cwd=HERE)
    if done.returncode != 0:
        raise RuntimeError(f"DuckDB failed ({done.returncode}): {done.stderr.strip()[-500:]}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def rate(count, seconds):
    per_second = count / seconds
    return f"{per_second / 1e6:.2f}M" if per_second >= 1e6 else f"{per_second / 1e3:.0f}k"


def report(results, args, started, elapsed):
    lines = [BEGIN, "", "## korvane pairs on a Dask cluster, beside DuckDB", "",
             f"Measured {started:%Y-%m-%d %H:%M} UTC by `/usr/bin/python3 bench/dask_pairs.py"
             + "".join(" " + a for a in args.given) + f"` (total {elapsed:.0f} s) on the machine "
             f"above ({os.cpu_count()} cores, shared with other builds).",
             "",
             "Each shape is one CSV node table (`id,value`, rows in random order, every value "
             "shared by exactly the group's size of rows). `korvane pairs` runs on a local "
             "cluster of N worker processes of one thread each; its job time is the one it "
             "prints (count pass, shuffle, pairs, every part file written and renamed into "
             "place; the cluster's start is not counted, the process's wall time is given "
             "beside it). DuckDB (`@duckdb/node-api`) reads the same CSV into a table and "
             "writes its self-join (`a.value = b.value AND a.rowid < b.rowid`) to one CSV file "
             "with N threads. Both write every pair as `source,target,value`; `÷ DuckDB` is "
             "korvane's job time divided by DuckDB's. Rates are input rows and written pairs "
             "per second of the job.", "",
             "| shape | pairs | workers / threads | korvane pairs job | wall | rows/s | pairs/s "
             "| DuckDB | rows/s | pairs/s | ÷ DuckDB | same count |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in results:
        k, d = r["korvane"], r["duckdb"]
        lines.append(
            f"| {r['rows']:,} rows, groups of {r['group']} | {r['pairs']:,} | {r['workers']} "
            f"| {k['job_s']:.1f} s | {k['wall_s']:.1f} s | {rate(r['rows'], k['job_s'])} "
            f"| {rate(r['pairs'], k['job_s'])} | {d['total_s']:.1f} s "
            f"| {rate(r['rows'], d['total_s'])} | {rate(r['pairs'], d['total_s'])} "
            f"| {k['job_s'] / d['total_s']:.2f}x "
            f"| {'yes' if k['pairs'] == d['pairs'] == r['pairs'] else 'NO'} |")
    lines += ["", args.notes.strip(), "", END] if args.notes else ["", END]
    return "\n".join(lines) + "\n"


def write_section(path, section):
    text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    if BEGIN in text and END in text:
        text = text[:text.index(BEGIN)] + section + text[text.index(END) + len(END) + 1:]
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", default="20000000,20000000",
                        help="rows of the groups-of-4 and of the groups-of-100 shapes")
    parser.add_argument("--groups", default="4,100", help="the group sizes of the shapes")
    parser.add_argument("--workers", default="1,2,4", help="the cluster sizes (and DuckDB threads)")
    parser.add_argument("--timeout", type=float, default=1800, help="seconds per process")
    parser.add_argument("--memory-limit", default="16GB", help="DuckDB's memory limit")
    parser.add_argument("--scratch", default=None, help="folder for the tables and outputs")
    parser.add_argument("--output", default=os.path.join(HERE, "RESULTS.md"))
    parser.add_argument("--notes", default="", help="a paragraph to put under the table")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    args.given = sys.argv[1:]
    korvane = os.path.join(args.build, "bin", "korvane")
    if not os.path.exists(os.path.join(HERE, "node_modules", "@duckdb", "node-api")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True)

    started = datetime.datetime.utcnow()
    clock = time.monotonic()
    results = []
    scratch = tempfile.mkdtemp(prefix="dask-pairs-", dir=args.scratch)
    try:
        for rows, group in zip(map(int, args.rows.split(",")), map(int, args.groups.split(","))):
            table = os.path.join(scratch, f"nodes-{group}.csv")
            rows = write_table(table, rows, group, seed=group)
            pairs = rows // group * (group * (group - 1) // 2)
            for workers in map(int, args.workers.split(",")):
                out = os.path.join(scratch, "out")
                k = run_korvane(korvane, table, out, workers, args.timeout)
                remove(out)
                d = run_duckdb(table, out + ".csv", workers, args.memory_limit, args.timeout)
                remove(out + ".csv")
                result = {"rows": rows, "group": group, "pairs": pairs, "workers": workers,
                          "korvane": k, "duckdb": d}
                print(json.dumps(result), flush=True)
                results.append(result)
            remove(table)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    write_section(args.output, report(results, args, started, time.monotonic() - clock))
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
