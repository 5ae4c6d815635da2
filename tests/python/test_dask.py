"""The Dask example on a cluster of two worker processes on this machine (loopback only): the
same results as one process."""
import importlib
import os
import pathlib
import sys

import pytest

import reliability

distributed = pytest.importorskip("distributed")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_reliability.py"


def load_example():
    """The example script as a module, imported from its folder."""
    sys.path.insert(0, str(EXAMPLE.parent))
    try:
        return importlib.import_module(EXAMPLE.stem)
    finally:
        sys.path.remove(str(EXAMPLE.parent))


def test_a_local_cluster_gives_the_single_process_results():
    example = load_example()
    graph = reliability.generate(40, 60, seed=11)
    pairs = example.pair_queries(range(1, 9))
    expected = [(s, t, reliability.dcr(graph, s, t, 6, p=0.9)) for s, t in pairs]
    cluster = example.local_cluster(2)
    try:
        with distributed.Client(cluster) as client:
            assert len(client.scheduler_info()["workers"]) == 2
            assert client.scheduler.address.startswith("tcp://127.0.0.1:")
            # Two processes of their own.
            pids = set(client.run(os.getpid).values())
            assert len(pids) == 2 and os.getpid() not in pids
            rows = example.run(client, graph, pairs, 6, p=0.9)
    finally:
        cluster.close()
    assert rows == expected
