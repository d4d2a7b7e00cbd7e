"""korvane.dask on a local cluster of four worker processes: the pairs equal a single-machine
`korvane run Twinlink` on the same rows, and a group too large for a worker is refused up front."""

import os

import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest

import korvane.dask as kd
from conftest import assert_same_pairs, korvane_run_pairs, local_cluster, read_pairs

# Texts that differ only in case, in edge blanks, in Unicode normalisation, or by a separator or a
# quote, are different values; the empty text is a value of its own.
AWKWARD = ["a", "A", "a ", " a", "", "Zürich", "Zu\u0308rich", "東京", 'say "hi"', "x,y", "1", "1.0"]


def skewed_table(seed, rows, distinct, missing_share, empty_share, id_kind):
    """Rows whose value counts follow a Zipf law (a few large groups, many pairs and singletons),
    some values missing, some the empty text."""
    rng = np.random.default_rng(seed)
    ranks = np.minimum(rng.zipf(1.3, rows), distinct) - 1
    words = np.array([f"v{i}" for i in range(distinct)] + AWKWARD, dtype=object)
    ranks = np.where(rng.random(rows) < 0.1, rng.integers(distinct, len(words), rows), ranks)
    values = words[ranks]
    roll = rng.random(rows)
    values[roll < missing_share] = None
    values[(roll >= missing_share) & (roll < missing_share + empty_share)] = ""
    ids = np.arange(rows) * 7 + 3 if id_kind == "int" else np.array(
        [f"node-{i:06d}" for i in rng.permutation(rows)], dtype=object)
    return pd.DataFrame({"node": ids, "value": values, "seen": rng.permutation(rows) * 1.5})


CASES = [
    # name, seed, rows, distinct values, missing, empty, ids, partitions, include_missing, order
    ("zipf, string ids, many partitions", 1, 6000, 400, 0.05, 0.02, "str", 48, False, False),
    ("zipf, int ids, missing included", 2, 4000, 300, 0.1, 0.05, "int", 17, True, False),
    ("ordered by a column", 3, 3000, 200, 0.05, 0.0, "str", 9, False, True),
    ("order column with missing included", 4, 3000, 150, 0.1, 0.1, "int", 31, True, True),
    ("one partition", 5, 2000, 100, 0.0, 0.0, "str", 1, False, False),
    ("more partitions than groups", 6, 400, 5, 0.2, 0.0, "str", 64, False, False),
    ("every value missing", 7, 300, 10, 1.0, 0.0, "str", 8, False, False),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_pairs_equal_a_single_machine_run(client, tmp_path, case):
    _, seed, rows, distinct, missing, empty, ids, partitions, include_missing, ordered = case
    table = skewed_table(seed, rows, distinct, missing, empty, ids)
    # The cluster sees the rows in random order; the reference runs on them in order.
    given = table.sample(frac=1, random_state=seed) if ordered else table
    reference_rows = given.sort_values("seen", kind="mergesort") if ordered else given
    expected = korvane_run_pairs(tmp_path, reference_rows, "node", "value", include_missing)

    out = tmp_path / "pairs"
    summary = kd.write_pairs(dd.from_pandas(given, npartitions=partitions), "value", "node", out,
                             order_column="seen" if ordered else None,
                             include_missing=include_missing, max_group_pairs=10**7)
    got = read_pairs(out)
    assert_same_pairs(got, [(str(s), str(t)) for s, t in expected])
    assert summary.pairs == len(expected)
    # Each pair carries the value its two rows share.
    value_of = dict(zip(table["node"].astype(str),
                        table["value"].where(table["value"].notna(), "")))
    assert (got["value"] == got["source"].map(value_of)).all()
    assert (got["value"] == got["target"].map(value_of)).all()


def test_lazy_pairs_follow_dask_row_order_and_the_plugins_direction(client):
    table = pd.DataFrame({"id": list("abcdefgh"),
                          "v": ["x", "y", "x", None, "y", "x", "", ""]})
    pairs = kd.twinlink_pairs(dd.from_pandas(table, npartitions=3), "v", "id").compute()
    got = set(zip(pairs["source"], pairs["target"], pairs["value"]))
    assert got == {("a", "c", "x"), ("a", "f", "x"), ("c", "f", "x"), ("b", "e", "y"),
                   ("g", "h", "")}
    assert len(pairs) == len(got)


def test_the_index_names_the_rows_without_an_id_column(client):
    table = pd.DataFrame({"v": ["p", "q", "p"]}, index=["r1", "r2", "r3"])
    pairs = kd.twinlink_pairs(dd.from_pandas(table, npartitions=2), "v", None).compute()
    assert list(zip(pairs["source"], pairs["target"])) == [("r1", "r3")]


def large_group_table(size):
    values = ["big"] * size + [f"s{i}" for i in range(50)] * 2
    return pd.DataFrame({"id": [f"n{i}" for i in range(len(values))], "v": values})


def test_a_group_over_the_limit_is_refused_before_anything_is_written(client, tmp_path):
    out = tmp_path / "pairs"
    out.mkdir()
    (out / "part-00000.csv").write_text("source,target,value\nkept,as,is\n")
    ddf = dd.from_pandas(large_group_table(1000), npartitions=8)
    with pytest.raises(kd.GroupTooLarge) as refused:
        kd.write_pairs(ddf, "v", "id", out, max_group_pairs=499499)
    assert (refused.value.value, refused.value.size, refused.value.pairs) == ("big", 1000, 499500)
    assert "'big' has 1000 rows and would make 499500 pairs" in str(refused.value)
    assert "max_group_pairs" in str(refused.value)
    assert os.listdir(out) == ["part-00000.csv"]
    assert os.listdir(tmp_path) == ["pairs"], "a staging folder was left behind"

    summary = kd.write_pairs(ddf, "v", "id", out, max_group_pairs=499500)
    assert summary.largest == 1000 and summary.pairs == 499500 + 50
    assert len(read_pairs(out)) == 499550


def test_the_default_limit_follows_the_workers_memory(tmp_path):
    from distributed import Client
    # 400 MiB a worker allows about a million pairs in one partition: a group of 2000 is refused.
    with local_cluster(workers=2, memory_limit="400MiB") as cluster, Client(cluster) as small:
        limit = kd.default_group_pairs(small)
        assert limit == int((400 << 20) * kd.MEMORY_SHARE / kd.PAIR_BYTES)
        ddf = dd.from_pandas(large_group_table(2000), npartitions=4)
        with pytest.raises(kd.GroupTooLarge):
            kd.write_pairs(ddf, "v", "id", tmp_path / "pairs")
        assert kd.write_pairs(ddf, "v", "id", tmp_path / "pairs", max_group_pairs=2 * 10**6).pairs


def test_a_missing_column_is_named_with_the_columns_there(client):
    ddf = dd.from_pandas(pd.DataFrame({"id": [1], "v": ["a"]}), npartitions=1)
    with pytest.raises(KeyError, match="no value column 'w' among the columns: id, v"):
        kd.twinlink_pairs(ddf, "w", "id")
    with pytest.raises(KeyError, match="no order column 'when'"):
        kd.twinlink_pairs(ddf, "v", "id", order_column="when")


def test_parquet_is_written_with_an_engine_or_refused_without(client, tmp_path):
    ddf = dd.from_pandas(pd.DataFrame({"id": ["a", "b", "c"], "v": ["x", "x", "x"]}),
                         npartitions=2)
    if kd.parquet_engine() is None:
        with pytest.raises(kd.ParquetUnavailable, match="neither is installed"):
            kd.write_pairs(ddf, "v", "id", tmp_path / "pairs", format="parquet")
        assert not (tmp_path / "pairs").exists()
    else:
        kd.write_pairs(ddf, "v", "id", tmp_path / "pairs", format="parquet")
        pairs = pd.read_parquet(tmp_path / "pairs")
        assert set(zip(pairs["source"], pairs["target"])) == {("a", "b"), ("a", "c"), ("b", "c")}


def test_an_interrupt_python_swallowed_still_stops_the_job_before_its_output(client, tmp_path):
    # A KeyboardInterrupt raised inside a garbage-collector callback is only printed; the handler
    # remembers it, and the job then ends as interrupted instead of replacing the output.
    out = tmp_path / "pairs"
    out.mkdir()
    (out / "part-00000.csv").write_text("source,target,value\nkept,as,is\n")
    ddf = dd.from_pandas(large_group_table(100), npartitions=4)
    with pytest.raises(KeyboardInterrupt):
        kd.interrupt_handler(2, None)
    try:
        with pytest.raises(KeyboardInterrupt):
            kd.write_pairs(ddf, "v", "id", out)
    finally:
        kd._interrupted.clear()
    assert os.listdir(out) == ["part-00000.csv"]
    assert os.listdir(tmp_path) == ["pairs"], "a staging folder was left behind"
    assert kd.write_pairs(ddf, "v", "id", out).pairs > 0


def test_an_interrupt_while_the_staging_folder_is_made_leaves_no_folder(client, tmp_path,
                                                                          monkeypatch):
    # Ctrl-C lands just after mkdtemp has made the folder, before its name is known to the job.
    import signal
    import tempfile

    made = tempfile.mkdtemp

    def mkdtemp_then_interrupted(*args, **kwargs):
        folder = made(*args, **kwargs)
        signal.raise_signal(signal.SIGINT)
        return folder

    monkeypatch.setattr(tempfile, "mkdtemp", mkdtemp_then_interrupted)
    ddf = dd.from_pandas(large_group_table(100), npartitions=4)
    with pytest.raises(KeyboardInterrupt):
        kd.write_pairs(ddf, "v", "id", tmp_path / "pairs")
    assert os.listdir(tmp_path) == [], "a staging folder was left behind"


def test_a_part_file_written_while_the_staging_folder_is_removed_is_removed_too(tmp_path):
    # A worker task that was running when the job was cancelled writes on after the cancel.
    import threading

    staging = tmp_path / ".pairs.x.partial"
    staging.mkdir()
    stop = threading.Event()

    def late_writer():
        for i in range(200):
            if stop.is_set():
                return
            try:
                (staging / f"part-{i:05d}.csv").write_text("source,target,value\n")
            except FileNotFoundError:
                return

    writer = threading.Thread(target=late_writer)
    writer.start()
    try:
        kd._remove_staging(str(staging))
        gone = not staging.exists()
    finally:
        stop.set()
        writer.join()
    assert gone and os.listdir(tmp_path) == []
