"""Fixtures of the Dask tests: a local cluster of worker processes on the loopback interface, and
`korvane run Twinlink` as the single-machine reference.

Run by CTest (see CMakeLists.txt) with KORVANE naming the built executable, KORVANE_PLUGIN_PATH its
plug-in folder and PYTHONPATH the build's Python package.
"""

import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

KORVANE = os.environ.get("KORVANE")
# Every cluster and command here is bounded: a hung one fails the test instead of the whole run.
TIMEOUT = 120


def pytest_configure(config):
    if not KORVANE or not os.path.exists(KORVANE):
        raise pytest.UsageError("set KORVANE to the built korvane executable")


def local_cluster(workers=4, memory_limit="1GiB"):
    from korvane.dask import local_cluster as loopback_cluster
    return loopback_cluster(workers, memory_limit=memory_limit, timeout=TIMEOUT)


@pytest.fixture(scope="session")
def client():
    from distributed import Client
    with local_cluster() as cluster, Client(cluster, timeout=TIMEOUT) as c:
        yield c


def quoted(text):
    return '"' + text.replace('"', '""') + '"'


def write_node_table(path, table, id_column, column):
    """Writes the rows as korvane's CSV node table: every present value quoted (so that edge
    blanks and empty texts are kept), a missing one as an empty unquoted cell."""
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("Id,value\n")
        for node, value in zip(table[id_column], table[column]):
            cell = "" if value is None or (isinstance(value, float) and np.isnan(value)) \
                else quoted(str(value))
            f.write(f"{quoted(str(node))},{cell}\n")


def run_supports(option):
    help_text = subprocess.run([KORVANE, "run", "--help"], capture_output=True, text=True,
                               timeout=TIMEOUT).stdout
    return option in help_text


def korvane_run_pairs(tmp_path, table, id_column, column, include_missing=False):
    """The (source, target) pairs `korvane run Twinlink` adds on a node table of the rows, in
    their order; rows without a value are left out unless include_missing."""
    rows = table if include_missing else table[table[column].notna()]
    nodes = tmp_path / "reference.csv"
    write_node_table(nodes, rows, id_column, column)
    command = [KORVANE, "run", "Twinlink", str(nodes), "-p", "Property=value",
               "--column-type", "value=string", "-o", str(tmp_path / "linked.csv"), "--quiet"]
    if include_missing and run_supports("--include-missing"):
        command.append("--include-missing")
    done = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0, done.stderr
    edges = pd.read_csv(tmp_path / "linked.edges.csv", dtype=str, keep_default_na=False)
    return list(zip(edges["Source"], edges["Target"]))


def read_pairs(folder):
    """Every pair of the part files of folder, as (source, target, value) rows of text."""
    parts = sorted(p for p in os.listdir(folder) if p.endswith(".csv"))
    assert parts, f"no part files in {folder}"
    frames = [pd.read_csv(os.path.join(folder, p), dtype=str, keep_default_na=False)
              for p in parts]
    return pd.concat(frames, ignore_index=True)


def assert_same_pairs(got, expected):
    """got (source, target) rows equal expected as a set with direction, and in count."""
    got = list(zip(got["source"].astype(str), got["target"].astype(str)))
    assert len(got) == len(expected)
    assert len(set(got)) == len(got), "a pair is written twice"
    assert set(got) == set(expected)
