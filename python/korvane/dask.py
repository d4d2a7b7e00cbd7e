"""Twinlink's pairs of a table too large for one machine, on a Dask cluster.

A table of (node, value) rows partitions cleanly for Twinlink: once the rows are shuffled by a hash
of the value's text, every group lies wholly in one partition, and each partition's pairs are
exactly what the plug-in adds for its groups. This module builds that job as a Dask graph:

1. each input partition gives every row its value's text, its rank in the input and the text's hash
   (rows without a value are left out unless ``include_missing``, which groups them under the
   empty text, as ``korvane run`` does with ``--include-missing``);
2. the workers keep these rows (``persist``), and one pass over them counts the groups, so that a
   group whose pairs would not fit a worker is refused before anything is shuffled or written
   (``GroupTooLarge``, like the command line's ``--max-edges``);
3. the rows are shuffled by the hash (Dask's task-based shuffle, which a lost worker does not
   break: the scheduler reruns what it held);
4. each shuffled partition is put back in input order and handed to Twinlink's grouping, through
   ``korvane.twinlink_pairs``: pairs earlier -> later by rank, so the pairs and their direction are
   those of one run over all the rows.

``twinlink_pairs`` answers the pairs as a lazy Dask DataFrame (``source``, ``target``, ``value``);
``write_pairs`` writes them, partition by partition on the workers, with Dask's own CSV or Parquet
writer, into a folder that appears only when every partition is written. Neither collects pairs on
the client: what comes back to it are the group counts and, from the writers, nothing.

Cost: the input is read once (twice without ``persist``: for the count, then the shuffle); the
shuffle moves every row once over the network in O(log of the partitions) stages; a partition's
pairs are one pandas DataFrame in a worker's memory, so the number of output partitions grows with
the pairs (see ``pairs_per_partition``), and one group's pairs can never be split: that is what
the budget bounds.
"""

import logging
import math
import os
import shutil
import tempfile
import threading
from collections import namedtuple

import numpy as np
import pandas as pd

# Names of the columns the job adds; chosen so that they cannot meet a user's column.
_ID = "__korvane_id"
_TEXT = "__korvane_text"
_RANK = "__korvane_rank"
_ORDER = "__korvane_order"
_HASH = "__korvane_hash"

# The row rank is (input partition << _RANK_SHIFT) + the row's place in its partition: ordered as
# Dask orders the rows, without a pass to count the partitions' lengths first.
_RANK_SHIFT = 40

#: Bytes a pair costs in a worker while its partition is built and written: three object columns
#: (8 bytes each), their strings (about 50 bytes each for short texts), and the writer's buffer.
PAIR_BYTES = 200

#: Share of a worker thread's memory that one partition's pairs may take.
MEMORY_SHARE = 0.5

Summary = namedtuple("Summary", "rows groups largest pairs partitions path")
Summary.__doc__ = """What a job found and wrote: ``rows`` grouped (rows without a value left out
unless included), distinct ``groups``, the ``largest`` group's size, the ``pairs``, the output
``partitions`` and the folder written (None for ``twinlink_pairs``)."""


class GroupTooLarge(ValueError):
    """A group would make more pairs than one worker may hold; nothing was shuffled or written."""

    def __init__(self, value, size, pairs, limit):
        self.value = value
        self.size = size
        self.pairs = pairs
        self.limit = limit
        shown = value if len(value) <= 60 else value[:57] + "..."
        super().__init__(
            f"the group of {shown!r} has {size} rows and would make {pairs} pairs, more than the "
            f"limit of {limit} pairs for one group; raise it with max_group_pairs "
            f"(--max-group-pairs N) on workers with the memory for it; nothing written")


class ParquetUnavailable(ImportError):
    """Parquet output was asked for, but neither pyarrow nor fastparquet can be imported."""


def parquet_engine():
    """The Parquet engine Dask would use here ("pyarrow" or "fastparquet"), or None."""
    for engine in ("pyarrow", "fastparquet"):
        try:
            __import__(engine)
            return engine
        except ImportError:
            continue
    return None


def local_cluster(workers, threads_per_worker=1, memory_limit="auto", **options):
    """A ``distributed.LocalCluster`` of worker processes whose every server, the scheduler's,
    the workers' and the nannies', and their HTTP endpoints too, listens on the loopback
    interface only. The caller closes it (it is a context manager).

    The worker processes ignore SIGINT: a Ctrl-C reaches the process that started them, which
    stops the job and closes the cluster, instead of every worker printing its own traceback."""
    import signal
    import threading

    from distributed import LocalCluster
    options.setdefault("silence_logs", logging.CRITICAL)
    main = threading.current_thread() is threading.main_thread()
    # Processes started while SIGINT is ignored keep ignoring it, and Python then installs no
    # handler of its own in them.
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN) if main else None
    try:
        return LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker,
                            processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                            worker_dashboard_address="127.0.0.1:0", memory_limit=memory_limit,
                            **options)
    finally:
        if main:
            signal.signal(signal.SIGINT, previous)


def default_group_pairs(client=None):
    """The pairs one partition may make: MEMORY_SHARE of the smallest worker thread's memory,
    divided by PAIR_BYTES. Without a distributed client, this machine's memory per core."""
    memory = None
    if client is None:
        try:
            from distributed import get_client
            client = get_client()
        except (ImportError, ValueError):
            client = None
    if client is not None:
        workers = client.scheduler_info().get("workers", {}).values()
        shares = [w["memory_limit"] / max(1, w.get("nthreads", 1)) for w in workers
                  if w.get("memory_limit")]
        if shares:
            memory = min(shares)
    if memory is None:
        memory = machine_memory() / max(1, os.cpu_count() or 1)
    return max(1, int(memory * MEMORY_SHARE / PAIR_BYTES))


def machine_memory():
    try:
        return os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    except (ValueError, OSError):
        return 4 << 30


def _texts(values, include_missing):
    """The value texts of one partition's column: str kept as is, other values as pandas prints
    them; missing values (None, NaN, NA, NaT) as None, or as "" when they are included."""
    if pd.api.types.is_categorical_dtype(values.dtype):
        values = values.astype(object)
    missing = values.isna().to_numpy()
    if values.dtype == object:
        texts = values.to_numpy(dtype=object, copy=True)
        if pd.api.types.infer_dtype(texts, skipna=True) not in ("string", "empty"):
            texts = np.array([t if isinstance(t, str) else str(t) for t in texts], dtype=object)
    else:
        texts = values.astype(str).to_numpy(dtype=object)
    texts[missing] = "" if include_missing else None
    return texts


def _prepare(part, column, id_column, order_column, include_missing, partition_info=None):
    """One input partition as (id, text, rank[, order], hash) rows, without the missing ones."""
    number = partition_info["number"] if partition_info else 0
    ids = part.index.to_series() if id_column is None else part[id_column]
    data = {
        _ID: ids.to_numpy(),
        _TEXT: _texts(part[column], include_missing),
        _RANK: (np.int64(number) << _RANK_SHIFT) + np.arange(len(part), dtype=np.int64),
    }
    if order_column is not None:
        data[_ORDER] = part[order_column].to_numpy()
    if not include_missing:
        present = pd.notna(data[_TEXT])
        data = {name: values[present] for name, values in data.items()}
    rows = pd.DataFrame(data)
    rows[_HASH] = pd.util.hash_pandas_object(rows[_TEXT], index=False).to_numpy()
    return rows


def _group_pairs(rows, id_name):
    """Twinlink's pairs of rows already in input order: through the C++ grouping of korvane."""
    import korvane
    return korvane.twinlink_pairs(rows, _TEXT, id_column=id_name)


def _partition_pairs(rows, has_order, dtypes):
    """The pairs of one shuffled partition: its rows back in input order, then Twinlink's grouping."""
    if len(rows) < 2:
        return pd.DataFrame({name: pd.Series([], dtype=t) for name, t in dtypes.items()})
    keys = [_ORDER, _RANK] if has_order else [_RANK]
    rows = rows.sort_values(keys, kind="mergesort").reset_index(drop=True)
    pairs = _group_pairs(rows[[_ID, _TEXT]], _ID)
    pairs = pairs.rename(columns={pairs.columns[0]: "source", pairs.columns[1]: "target",
                                  pairs.columns[2]: "value"})
    return pairs.astype(dtypes, copy=False).reset_index(drop=True)


def _check_columns(ddf, column, id_column, order_column):
    names = list(ddf.columns)
    for role, name in (("value", column), ("id", id_column), ("order", order_column)):
        if name is not None and name not in names:
            raise KeyError(f"no {role} column {name!r} among the columns: "
                           + ", ".join(map(str, names)))


def _plan(ddf, column, id_column, order_column, include_missing, max_group_pairs,
          pairs_per_partition, npartitions, persist):
    """Counts the groups and builds the lazy pairs; raises GroupTooLarge before any shuffle."""
    import dask

    _check_columns(ddf, column, id_column, order_column)
    rows = ddf.map_partitions(_prepare, column, id_column, order_column, include_missing,
                              meta=_prepare(ddf._meta, column, id_column, order_column,
                                            include_missing))
    if persist:
        # Read once: the count and the shuffle start from the rows the workers keep (and spill to
        # disk when they must); a lost worker's share is read again.
        rows = rows.persist()
    # Counted by hash, which is much cheaper than by text; two texts of one 64-bit hash would
    # only make the count larger, never let a group through.
    counts = rows[_HASH].value_counts(split_out=max(1, ddf.npartitions // 4))
    pair_counts = counts * (counts - 1) // 2
    total_rows, groups, total_pairs, top = dask.compute(
        rows[_HASH].size, counts.size, pair_counts.sum(), counts.nlargest(1))
    total_rows, groups, total_pairs = int(total_rows), int(groups), int(total_pairs)
    largest, largest_hash = (int(top.iloc[0]), top.index[0]) if len(top) else (0, None)

    limit = default_group_pairs() if max_group_pairs is None else int(max_group_pairs)
    largest_pairs = largest * (largest - 1) // 2
    if largest_pairs > limit:
        example = rows[rows[_HASH] == largest_hash][_TEXT].head(1, npartitions=-1)
        raise GroupTooLarge(str(example.iloc[0]), largest, largest_pairs, limit)

    if npartitions is None:
        per_partition = pairs_per_partition or limit
        # Hashing spreads the groups about evenly; the largest group lands whole in one of them.
        npartitions = max(ddf.npartitions, math.ceil(2 * total_pairs / max(1, per_partition)))
        npartitions = min(npartitions, max(ddf.npartitions, 100_000))

    ids = rows._meta[_ID]
    meta = pd.DataFrame({"source": ids.iloc[:0], "target": ids.iloc[:0],
                         "value": pd.Series([], dtype=object)})
    shuffled = rows.shuffle(_HASH, npartitions=npartitions, shuffle="tasks", ignore_index=True)
    pairs = shuffled.map_partitions(_partition_pairs, order_column is not None,
                                    meta.dtypes.to_dict(), meta=meta, enforce_metadata=False)
    summary = Summary(total_rows, groups, largest, total_pairs, npartitions, None)
    return pairs, summary


def twinlink_pairs(ddf, column, id_column, order_column=None, include_missing=False, *,
                   max_group_pairs=None, pairs_per_partition=None, npartitions=None,
                   persist=True):
    """Twinlink's pairs of a Dask DataFrame, as a lazy Dask DataFrame (``source``, ``target``,
    ``value``): every two rows whose ``column`` has the same text, from the earlier row's
    ``id_column`` to the later's (the DataFrame's index when ``id_column`` is None).

    Earlier means lower in ``order_column`` when one is given (ties in row order), else earlier in
    Dask's row order. Rows without a value are left out; ``include_missing=True`` groups them under
    the empty text. Values that are not ``str`` are grouped by pandas' text of them.

    Computes the group counts at once (one pass over the input) and raises ``GroupTooLarge`` when
    one group would make more than ``max_group_pairs`` pairs (default: ``default_group_pairs()``,
    from the workers' memory); ``KeyError`` for a column that is not there. The pairs are spread
    over ``npartitions`` partitions (default: enough that each makes about
    ``pairs_per_partition`` pairs, by default the group limit). With ``persist`` (the default)
    the input is read once and its rows kept by the workers until the pairs are made; without, it
    is read twice (for the count, then for the pairs), keeping nothing in between.
    """
    pairs, _ = _plan(ddf, column, id_column, order_column, include_missing, max_group_pairs,
                     pairs_per_partition, npartitions, persist)
    return pairs


def write_pairs(ddf, column, id_column, path, order_column=None, include_missing=False, *,
                format="csv", max_group_pairs=None, pairs_per_partition=None, npartitions=None,
                persist=True):
    """Writes Twinlink's pairs of ``ddf`` (see ``twinlink_pairs``) into the folder ``path``: one
    ``part-NNNNN.csv`` (header ``source,target,value``) or Parquet file per partition, each written
    by the worker that made it. Answers the ``Summary``.

    Everything goes first into a new folder beside ``path``, renamed to ``path`` only when every
    partition is written; a folder already at ``path`` is then replaced, and on any failure it is
    left as it was. ``path`` must be a local folder that every worker can write (with a remote
    cluster, a shared file system). Raises ``ParquetUnavailable`` for ``format="parquet"`` when no
    engine is installed, ``NotADirectoryError`` when ``path`` is a file, ``OSError`` when the
    folder cannot be made.
    """
    if format not in ("csv", "parquet"):
        raise ValueError(f"no output format {format!r}: choose csv or parquet")
    engine = None
    if format == "parquet":
        engine = parquet_engine()
        if engine is None:
            raise ParquetUnavailable(
                "Parquet output needs pyarrow or fastparquet, and neither is installed; "
                "write CSV instead")
    path = os.path.abspath(path)
    if os.path.exists(path) and not os.path.isdir(path):
        raise NotADirectoryError(f"{path}: exists and is not a folder; choose another output")
    parent = os.path.dirname(path)
    pairs, summary = _plan(ddf, column, id_column, order_column, include_missing, max_group_pairs,
                           pairs_per_partition, npartitions, persist)

    staging = None
    try:
        # An interrupt while mkdtemp runs would otherwise leave a folder whose name nobody knows.
        with _interrupts_held():
            staging = tempfile.mkdtemp(prefix="." + os.path.basename(path) + ".",
                                       suffix=".partial", dir=parent)
        os.chmod(staging, 0o777 & ~_umask())
        digits = max(5, len(str(pairs.npartitions - 1)))
        name = ("{:0%dd}" % digits).format
        if format == "csv":
            writes = pairs.to_csv(os.path.join(staging, "part-*.csv"), index=False,
                                  name_function=name, compute=False)
        else:
            writes = [pairs.to_parquet(staging, engine=engine, write_index=False,
                                       name_function=lambda i: f"part-{name(i)}.parquet",
                                       compute=False)]
        _run_to_the_end(writes)
        if _interrupted.is_set():
            raise KeyboardInterrupt
        _replace_folder(staging, path)
    except BaseException:
        if staging is not None:
            _remove_staging(staging)
        raise
    return summary._replace(path=path)


class _interrupts_held:
    """Within it, a Ctrl-C waits: it is raised again as the block ends (main thread only; other
    threads cannot set signal handlers, and Python delivers SIGINT to the main thread anyway)."""

    def __enter__(self):
        import signal
        self._signal = signal
        self._caught = False
        self._installed = threading.current_thread() is threading.main_thread()
        if self._installed:
            self._previous = signal.signal(signal.SIGINT, self._catch)
        return self

    def _catch(self, signum, frame):
        self._caught = True

    def __exit__(self, *exc):
        if self._installed:
            # None: a handler set outside Python, which cannot be put back; the default stands in.
            previous = self._signal.SIG_DFL if self._previous is None else self._previous
            self._signal.signal(self._signal.SIGINT, previous)
            if self._caught:
                # The handler that was in place (Python's own, or interrupt_handler) takes it.
                self._signal.raise_signal(self._signal.SIGINT)
        return False


def _remove_staging(staging, patience=30.0):
    """Removes the staging folder of a job that failed. A worker task that was already running
    when the job was cancelled goes on writing its part file (the workers ignore SIGINT, and a
    cancel does not stop a running task), so a file can appear while the folder is emptied: try
    again until the folder is gone. Once it is, a late writer fails on its own."""
    import time
    deadline = time.monotonic() + patience
    while True:
        shutil.rmtree(staging, ignore_errors=True)
        if not os.path.lexists(staging) or time.monotonic() > deadline:
            return
        time.sleep(0.05)


# Set by interrupt_handler: a KeyboardInterrupt that Python swallowed (one raised inside a garbage
# collector callback, where Dask's client has hooks, is only printed) still stops the job before
# its output is put in place.
_interrupted = threading.Event()


def interrupt_handler(signum, frame):
    """A SIGINT handler for programs that run jobs here: raises KeyboardInterrupt as Python's own
    does, and remembers the interrupt, so that a job whose KeyboardInterrupt was lost still ends
    with it before it replaces its output."""
    _interrupted.set()
    raise KeyboardInterrupt


def _run_to_the_end(tasks):
    """Computes tasks; on a failure or an interrupt, first cancels what the cluster still runs of
    them, so that no part file is written after the caller has cleaned up."""
    import dask
    try:
        from distributed import get_client
        client = get_client()
    except (ImportError, ValueError):
        dask.compute(*tasks)
        return
    futures = client.compute(tasks)
    try:
        client.gather(futures)
    except BaseException:
        client.cancel(futures)
        raise


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _replace_folder(staging, path):
    """Renames staging to path; an existing folder at path is moved aside first, removed after."""
    if not os.path.exists(path):
        os.rename(staging, path)
        return
    aside = tempfile.mkdtemp(prefix="." + os.path.basename(path) + ".", suffix=".old",
                             dir=os.path.dirname(path))
    old = os.path.join(aside, "old")
    os.rename(path, old)
    try:
        os.rename(staging, path)
    except BaseException:
        os.rename(old, path)
        os.rmdir(aside)
        raise
    shutil.rmtree(aside, ignore_errors=True)
