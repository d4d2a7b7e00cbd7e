"""korvane pairs: Twinlink's pairs of a CSV node table, computed on a Dask cluster.

    korvane pairs INPUT.csv --column C --id Id -o OUT-DIR [--scheduler ADDRESS] [options]
    python3 -m korvane.dask_cli INPUT.csv --column C --id Id -o OUT-DIR ...   (the same)

Runs ``korvane.dask.write_pairs`` on the table: on the scheduler at ADDRESS, or on a cluster of
local worker processes (listening on the loopback interface only) started and stopped here. Every
error is one line on stderr and an exit code of korvane's table: 1 a group over the limit or a
failed job, 2 usage, 65 bad input data, 66 an unreadable input, 69 no cluster (or no dask), 73 an
output that cannot be written, 130 interrupted.
"""

import argparse
import csv
import logging
import os
import signal
import sys
import threading
import time

EXIT_OK = 0
EXIT_RUN_FAILED = 1
EXIT_USAGE = 2
EXIT_DATA_ERROR = 65
EXIT_NO_INPUT = 66
EXIT_UNAVAILABLE = 69
EXIT_CANNOT_CREATE = 73
EXIT_INTERRUPTED = 130


class Failure(Exception):
    def __init__(self, code, message, file=None):
        super().__init__(message)
        self.code = code
        self.file = file


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Failure(EXIT_USAGE, message + "; run 'korvane pairs --help' for usage")


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value <= 0:
        raise argparse.ArgumentTypeError(f"takes a positive integer, not {text!r}")
    return value


def separator(text):
    if text == "tab":
        return "\t"
    if len(text) != 1 or text in "\"\r\n":
        raise argparse.ArgumentTypeError(f"takes one character or 'tab', not {text!r}")
    return text


def parser():
    p = Parser(prog="korvane pairs",
               description="Write Twinlink's pairs of a CSV node table (every two rows whose "
               "COLUMN holds the same text, from the earlier row's id to the later's) into "
               "OUT-DIR, computed on a Dask cluster.")
    p.add_argument("input", metavar="INPUT", help="the CSV node table")
    p.add_argument("--column", required=True, metavar="C", help="the column to group by")
    p.add_argument("--id", required=True, metavar="ID", help="the column of node ids")
    p.add_argument("-o", "--output", required=True, metavar="OUT-DIR",
                   help="the folder to write (replaced only once the job has succeeded)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="a running Dask scheduler, e.g. tcp://10.0.0.5:8786 (default: start a "
                   "local cluster)")
    p.add_argument("--order", metavar="COLUMN",
                   help="a column that orders the rows (default: the file's row order)")
    p.add_argument("--include-missing", action="store_true",
                   help="group rows with an empty COLUMN under the empty text")
    p.add_argument("--max-group-pairs", type=positive, metavar="N",
                   help="refuse a group that would make more pairs (default: from the workers' "
                   "memory)")
    p.add_argument("--to", choices=("csv", "parquet"), default="csv",
                   help="the format of the part files (default csv)")
    p.add_argument("--sep", type=separator, default=None, metavar="CHAR",
                   help="separator of INPUT (default ',', tab for .tsv)")
    p.add_argument("--blocksize", type=positive, metavar="BYTES",
                   help="bytes of INPUT per input partition (default: about four partitions a "
                   "worker thread, between 1 and 64 MiB)")
    p.add_argument("--workers", type=positive, metavar="N",
                   help="local cluster: worker processes (default: the cores, at most 8)")
    p.add_argument("--threads-per-worker", type=positive, default=1, metavar="N",
                   help="local cluster: threads per worker (default 1)")
    p.add_argument("--memory-limit", metavar="BYTES",
                   help="local cluster: memory of each worker, e.g. 4GiB (default: an equal "
                   "share of three quarters of this machine's memory)")
    p.add_argument("-q", "--quiet", action="store_true", help="print no summary line")
    return p


def header_of(path, sep):
    """The column names of the table, read from its first line alone."""
    try:
        with open(path, newline="", encoding="utf-8-sig") as f:
            line = next(csv.reader(f, delimiter=sep), None)
    except FileNotFoundError:
        raise Failure(EXIT_NO_INPUT, "cannot open the file: no such file", path)
    except IsADirectoryError:
        raise Failure(EXIT_NO_INPUT, "cannot read: it is a folder", path)
    except PermissionError:
        raise Failure(EXIT_NO_INPUT, "cannot open the file: permission denied", path)
    except UnicodeDecodeError:
        raise Failure(EXIT_DATA_ERROR, "the header is not UTF-8 text", path)
    except csv.Error as e:
        raise Failure(EXIT_DATA_ERROR, f"malformed header: {e}", path)
    if not line:
        raise Failure(EXIT_DATA_ERROR, "the table is empty: no header line", path)
    return [name.strip() for name in line]


def resolve(columns, wanted, option, path):
    """The header's name for wanted: itself, else the one name equal to it ignoring case."""
    if wanted in columns:
        return wanted
    folded = [c for c in columns if c.lower() == wanted.lower()]
    if len(folded) == 1:
        return folded[0]
    raise Failure(EXIT_USAGE, f"{option} {wanted!r}: no such column; the table's columns are "
                  + ", ".join(columns), path)


def start_cluster(args):
    from korvane.dask import local_cluster, machine_memory
    workers = args.workers or max(1, min(8, os.cpu_count() or 1))
    # Dask's own default gives a worker its threads' share of the cores, which leaves most of the
    # memory unused by a cluster of fewer workers than cores.
    memory = args.memory_limit or int(machine_memory() * 0.75 / workers)
    return local_cluster(workers, args.threads_per_worker, memory)


def connect(args):
    """The client, and the local cluster it runs on (None on a given scheduler)."""
    try:
        from distributed import Client
    except ImportError:
        raise Failure(EXIT_UNAVAILABLE, "korvane pairs needs Python's dask and distributed "
                      "(Debian: python3-dask, python3-distributed)")
    if args.scheduler:
        try:
            return Client(args.scheduler, timeout="10s"), None
        except (OSError, TimeoutError, ValueError) as e:
            raise Failure(EXIT_UNAVAILABLE, f"cannot reach the Dask scheduler at "
                          f"{args.scheduler}: {str(e).splitlines()[0] if str(e) else type(e).__name__}")
    try:
        cluster = start_cluster(args)
    except (OSError, TimeoutError, ValueError) as e:
        raise Failure(EXIT_UNAVAILABLE, f"cannot start a local Dask cluster: {e}")
    return Client(cluster), cluster


def run(args):
    sep = args.sep or ("\t" if args.input.lower().endswith(".tsv") else ",")
    columns = header_of(args.input, sep)
    column = resolve(columns, args.column, "--column", args.input)
    id_column = resolve(columns, args.id, "--id", args.input)
    order = resolve(columns, args.order, "--order", args.input) if args.order else None
    output = os.path.abspath(args.output)
    if os.path.exists(output) and not os.path.isdir(output):
        raise Failure(EXIT_CANNOT_CREATE, "exists and is not a folder; choose another output",
                      args.output)
    parent = os.path.dirname(output)
    if not os.path.isdir(parent) or not os.access(parent, os.W_OK | os.X_OK):
        raise Failure(EXIT_CANNOT_CREATE, "cannot create the folder: its parent "
                      + ("is not writable" if os.path.isdir(parent) else "does not exist"),
                      args.output)
    if args.to == "parquet":
        from korvane.dask import parquet_engine
        if parquet_engine() is None:
            raise Failure(EXIT_USAGE, "--to parquet needs pyarrow or fastparquet, and neither is "
                          "installed; write CSV (--to csv)")

    import dask.dataframe as dd
    import pandas as pd
    from korvane.dask import GroupTooLarge, write_pairs

    client, cluster = connect(args)
    start = time.monotonic()
    blocksize = args.blocksize or _blocksize(args.input, client)
    try:
        used = list(dict.fromkeys([id_column, column] + ([order] if order else [])))
        # Every field as text, an empty one as missing, blanks around it trimmed: the node table's
        # rules. All columns are read, so that a row longer than the header is refused (pandas
        # would drop its extra fields under usecols).
        table = dd.read_csv(args.input, sep=sep, dtype=str, keep_default_na=False,
                            na_values=[""], encoding="utf-8-sig", blocksize=blocksize,
                            skipinitialspace=True)
        table = table.rename(columns={c: c.strip() for c in table.columns})[used]
        table = table.map_partitions(_trim, meta=table._meta)
        if order:
            table[order] = table[order].map_partitions(pd.to_numeric, errors="coerce",
                                                       meta=(order, "f8"))
        summary = write_pairs(table, column, id_column, output, order_column=order,
                              include_missing=args.include_missing, format=args.to,
                              max_group_pairs=args.max_group_pairs)
    except GroupTooLarge as e:
        raise Failure(EXIT_RUN_FAILED, str(e).replace("max_group_pairs (--max-group-pairs N)",
                                                      "--max-group-pairs N"), args.input)
    except (pd.errors.ParserError, UnicodeDecodeError) as e:
        raise Failure(EXIT_DATA_ERROR, "malformed table: " + _first_line(e), args.input)
    except OSError as e:
        if getattr(e, "filename", None) is None:
            raise Failure(EXIT_RUN_FAILED, f"the job failed: {_first_line(e)}; nothing written")
        raise Failure(EXIT_CANNOT_CREATE, "cannot write the pairs: " + _first_line(e),
                      args.output)
    except (KeyboardInterrupt, Failure):
        raise
    except Exception as e:
        raise Failure(EXIT_RUN_FAILED, f"the job failed: {type(e).__name__}: {_first_line(e)}; "
                      "nothing written")
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if not args.quiet:
        elapsed = time.monotonic() - start
        print(f"korvane: pairs by \"{column}\": {summary.rows} rows, {summary.pairs} pairs "
              f"written to {args.output} ({summary.partitions} files), {summary.groups} groups, "
              f"largest {summary.largest}, {elapsed:.3f} s", file=sys.stderr)
    return EXIT_OK


def _blocksize(path, client):
    """Bytes per input partition: enough partitions to keep every worker thread busy."""
    threads = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values())
    size = os.path.getsize(path)
    return int(min(64 << 20, max(1 << 20, size // (4 * max(1, threads)))))


def _trim(part):
    # A cell of blanks alone is empty once trimmed, and so missing.
    return part.apply(lambda s: _blank_to_missing(s.str.strip(" \t")))


def _blank_to_missing(column):
    return column.mask(column == "")


def _first_line(error):
    text = str(error).strip()
    return text.splitlines()[0] if text else type(error).__name__


def report(failure):
    where = f"{failure.file}: " if failure.file else ""
    print(f"korvane: {where}error: {failure}", file=sys.stderr)
    return failure.code


def main(argv=None):
    # The cluster's own chatter (workers starting and stopping) is not the user's business.
    logging.getLogger("distributed").setLevel(logging.ERROR)
    # An interrupted gather leaves a task whose exception nobody reads: asyncio would print it.
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    if threading.current_thread() is threading.main_thread():
        from korvane.dask import interrupt_handler
        signal.signal(signal.SIGINT, interrupt_handler)
    try:
        args = parser().parse_args(argv)
        return run(args)
    except Failure as failure:
        return report(failure)
    except KeyboardInterrupt:
        print("korvane: error: interrupted; nothing written", file=sys.stderr)
        return EXIT_INTERRUPTED
    except MemoryError:
        print("korvane: error: out of memory", file=sys.stderr)
        return EXIT_RUN_FAILED


if __name__ == "__main__":
    sys.exit(main())
