"""`korvane pairs`, the command for CSV files: the same pairs as `korvane run Twinlink` on the
same file, and one line with korvane's exit code for every error."""

import os
import signal
import subprocess
import time

import numpy as np
import pytest

from conftest import KORVANE, TIMEOUT, assert_same_pairs, korvane_run_pairs, read_pairs
from test_pairs import skewed_table


def pairs_command(*args, cwd=None):
    return subprocess.run([KORVANE, "pairs", *map(str, args)], capture_output=True, text=True,
                          timeout=TIMEOUT, cwd=cwd)


@pytest.fixture(scope="module")
def table():
    return skewed_table(21, 5000, 300, 0.05, 0.0, "str")


def write_table(path, table, separator=","):
    """The node table as a spreadsheet writes it: a header, unquoted plain fields, an empty cell
    for a missing value, and the occasional blank around a field."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(separator.join(["Id", "city", "seen"]) + "\n")
        for i, (node, value, seen) in enumerate(zip(table["node"], table["value"],
                                                     table["seen"])):
            cell = "" if value is None else value
            assert separator not in cell and '"' not in cell and cell == cell.strip()
            pad = " " if i % 7 == 0 else ""
            f.write(separator.join([node, pad + cell + pad, repr(seen)]) + "\n")


def plain(table):
    """The rows whose values a CSV cell holds as they are (no separator, quote or edge blank)."""
    ok = table["value"].map(lambda v: v is None or (v == v.strip() and v != "" and ","
                                                    not in v and '"' not in v))
    return table[ok].reset_index(drop=True)


@pytest.mark.parametrize("options", [[], ["--include-missing"], ["--order", "seen"]],
                         ids=["file order", "missing included", "order column"])
def test_the_pairs_of_a_file_equal_korvane_run(tmp_path, table, options):
    rows = plain(table)
    if "--order" in options:
        rows = rows.sample(frac=1, random_state=3).reset_index(drop=True)
    write_table(tmp_path / "nodes.csv", rows)
    done = pairs_command(tmp_path / "nodes.csv", "--column", "city", "--id", "Id", "-o",
                         tmp_path / "out", "--workers", 4, "--blocksize", 20_000, *options)
    assert done.returncode == 0, done.stderr
    assert done.stderr.startswith('korvane: pairs by "city": ') and done.stderr.count("\n") == 1
    reference = rows.sort_values("seen", kind="mergesort") if "--order" in options else rows
    expected = korvane_run_pairs(tmp_path, reference, "node", "value",
                                 include_missing="--include-missing" in options)
    assert_same_pairs(read_pairs(tmp_path / "out"), expected)


def test_a_group_over_the_limit_exits_1_and_writes_nothing(tmp_path, table):
    write_table(tmp_path / "nodes.csv", plain(table))
    done = pairs_command(tmp_path / "nodes.csv", "--column", "city", "--id", "Id", "-o",
                         tmp_path / "out", "--workers", 2, "--max-group-pairs", 1000)
    assert done.returncode == 1
    assert done.stderr.count("\n") == 1
    assert "error: the group of 'v0' has" in done.stderr
    assert "raise it with --max-group-pairs N" in done.stderr
    assert sorted(os.listdir(tmp_path)) == ["nodes.csv"]


ERRORS = [
    # name, arguments after INPUT, exit code, text of the line
    ("no such column", ["--column", "town", "--id", "Id", "-o", "out"], 2,
     "nodes.csv: error: --column 'town': no such column; the table's columns are Id, city, seen"),
    ("no such id column", ["--column", "city", "--id", "Key", "-o", "out"], 2,
     "--id 'Key': no such column"),
    ("no --id", ["--column", "city", "-o", "out"], 2, "the following arguments are required: --id"),
    ("a bad limit", ["--column", "city", "--id", "Id", "-o", "out", "--max-group-pairs", "-3"], 2,
     "--max-group-pairs: takes a positive integer"),
    ("an output under a missing folder", ["--column", "city", "--id", "Id", "-o", "no/out"], 73,
     "no/out: error: cannot create the folder: its parent does not exist"),
    ("an output that is a file", ["--column", "city", "--id", "Id", "-o", "nodes.csv"], 73,
     "nodes.csv: error: exists and is not a folder"),
    ("no scheduler there", ["--column", "city", "--id", "Id", "-o", "out", "--scheduler",
                            "tcp://127.0.0.1:9"], 69, "cannot reach the Dask scheduler at"),
]


@pytest.mark.parametrize("case", ERRORS, ids=[c[0] for c in ERRORS])
def test_errors_are_one_line_with_korvanes_exit_code(tmp_path, case):
    _, arguments, code, text = case
    (tmp_path / "nodes.csv").write_text("Id,city,seen\na,x,1\nb,x,2\n")
    done = pairs_command("nodes.csv", *arguments, cwd=tmp_path)
    assert done.returncode == code, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("korvane: ") and text in lines[0], lines
    assert not (tmp_path / "out").exists()


def test_an_unreadable_input_exits_66(tmp_path):
    done = pairs_command(tmp_path / "absent.csv", "--column", "city", "--id", "Id", "-o",
                         tmp_path / "out")
    assert done.returncode == 66
    assert done.stderr == f"korvane: {tmp_path / 'absent.csv'}: error: cannot open the file: " \
                          "no such file\n"


def test_a_short_row_is_bad_data_and_leaves_the_output_as_it_was(tmp_path):
    (tmp_path / "nodes.csv").write_text("Id,city\na,x\nb,x,extra\nc,x\n")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "part-00000.csv").write_text("source,target,value\nold,pair,kept\n")
    done = pairs_command("nodes.csv", "--column", "city", "--id", "Id", "-o", "out",
                         "--workers", 1, cwd=tmp_path)
    assert done.returncode == 65, done.stderr
    assert done.stderr.startswith("korvane: nodes.csv: error: malformed table: ")
    assert done.stderr.count("\n") == 1
    assert os.listdir(tmp_path / "out") == ["part-00000.csv"]
    assert sorted(os.listdir(tmp_path)) == ["nodes.csv", "out"]


def test_ctrl_c_exits_130_and_leaves_the_output_as_it_was(tmp_path):
    rows = 600_000
    rng = np.random.default_rng(5)
    with open(tmp_path / "nodes.csv", "w") as f:
        f.write("Id,city\n")
        f.writelines(f"n{i},c{v}\n" for i, v in enumerate(rng.integers(0, rows // 4, rows)))
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "part-00000.csv").write_text("source,target,value\nold,pair,kept\n")
    # Its own process group, as a shell gives a command: Ctrl-C reaches korvane and its workers.
    job = subprocess.Popen([KORVANE, "pairs", "nodes.csv", "--column", "city", "--id", "Id",
                            "-o", "out", "--workers", "2"], cwd=tmp_path, start_new_session=True,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + TIMEOUT
    # The staging folder appears once the groups are counted, as the pairs start to be written.
    while job.poll() is None and time.monotonic() < deadline and not any(
            name.endswith(".partial") for name in os.listdir(tmp_path)):
        time.sleep(0.005)
    os.killpg(job.pid, signal.SIGINT)
    _, stderr = job.communicate(timeout=TIMEOUT)
    assert job.returncode == 130, stderr
    assert stderr == "korvane: error: interrupted; nothing written\n"
    assert sorted(os.listdir(tmp_path)) == ["nodes.csv", "out"]
    assert os.listdir(tmp_path / "out") == ["part-00000.csv"]
