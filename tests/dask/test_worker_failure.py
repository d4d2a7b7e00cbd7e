"""A worker process killed in the middle of a job: the scheduler reruns what it held and the pairs
written are exactly those of an undisturbed run, none lost and none twice."""

import os
import signal
import threading
import time

import dask.dataframe as dd
import numpy as np
import pandas as pd
from distributed import Client

import korvane.dask as kd
from conftest import TIMEOUT, assert_same_pairs, local_cluster, read_pairs
from reference import twinlink_pairs as reference_pairs

OUTPUT_PARTITIONS = 160


def staged_parts(parent):
    """Part files written so far into the staging folder of a job writing into parent/pairs; a
    staging folder renamed into place while it is being listed counts as none."""
    count = 0
    for d in os.listdir(parent):
        if d.endswith(".partial"):
            try:
                count += len([f for f in os.listdir(os.path.join(parent, d))
                              if f.startswith("part-")])
            except FileNotFoundError:
                pass
    return count


def task_states(client):
    """How many of the scheduler's tasks are in each state, for a job that hangs."""
    def count(dask_scheduler):
        states = {}
        for task in dask_scheduler.tasks.values():
            states[task.state] = states.get(task.state, 0) + 1
        return states
    return client.run_on_scheduler(count)


def test_a_killed_worker_loses_and_duplicates_no_pair(tmp_path):
    rng = np.random.default_rng(11)
    rows = 40_000
    table = pd.DataFrame({"id": [f"n{i}" for i in range(rows)],
                          "v": [f"g{g}" for g in rng.integers(0, 4_000, rows)]})
    expected = reference_pairs(table, "v", "id")

    with local_cluster(workers=4) as cluster, Client(cluster, timeout=TIMEOUT) as client:
        job = {}

        def run():
            try:
                job["summary"] = kd.write_pairs(dd.from_pandas(table, npartitions=40), "v", "id",
                                                tmp_path / "pairs", npartitions=OUTPUT_PARTITIONS,
                                                max_group_pairs=10**6)
            except BaseException as e:  # reported by the test below
                job["error"] = e

        worker = threading.Thread(target=run, daemon=True)
        worker.start()
        deadline = time.monotonic() + TIMEOUT
        # Once a few partitions are written, the workers hold the shuffled rows of the others.
        while staged_parts(tmp_path) < 3 and worker.is_alive() and time.monotonic() < deadline:
            time.sleep(0.002)
        held = client.has_what()
        victim = max(held, key=lambda address: len(held[address]))
        pid = client.run(os.getpid, workers=[victim])[victim]
        written_at_kill = staged_parts(tmp_path)
        os.kill(pid, signal.SIGKILL)
        worker.join(TIMEOUT)

        assert not worker.is_alive(), f"the job did not finish in time: {task_states(client)}"
        assert 0 < written_at_kill < OUTPUT_PARTITIONS, "the worker was not killed mid-run"
        assert "error" not in job, job.get("error")
        # The nanny restarts a killed worker under a new address.
        assert victim not in client.scheduler_info()["workers"]
        print(f"killed {victim} holding {len(held[victim])} keys, {written_at_kill} parts written")

    assert job["summary"].pairs == len(expected)
    assert len(os.listdir(tmp_path / "pairs")) == OUTPUT_PARTITIONS
    assert_same_pairs(read_pairs(tmp_path / "pairs"),
                      list(zip(expected["source"], expected["target"])))
