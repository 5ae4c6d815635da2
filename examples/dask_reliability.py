"""The reliability of every terminal pair of a network, mapped over a Dask cluster.

Each query (s, t) is one task: the workers run reliability.dcr, each with its own memory budget,
and the results come back into one table. Without --scheduler the script starts a cluster of
worker processes on this machine; with --scheduler tcp://host:8786 it uses a running cluster
(started with "dask-scheduler" on one machine and "dask-worker tcp://host:8786" on each of the
others, every one with this package installed).

    python3 examples/dask_reliability.py --generate 60 90 7 --d 6 --p 0.9 --among 1,2,3,4,5
    python3 examples/dask_reliability.py --graph network.graphml --d 5 --scheduler tcp://10.0.0.1:8786
"""
import argparse
import csv
import itertools
import sys

import reliability


def pair_queries(vertices):
    """Every pair of the listed vertices, once."""
    return list(itertools.combinations(vertices, 2))


def run(client, graph, pairs, d, p=None, memory_mib=None):
    """[(s, t, R)] for every pair, computed on the cluster behind client, in the order of pairs.

    The graph goes to every worker once (scatter) instead of once per task.
    """
    shared = client.scatter(graph, broadcast=True)
    futures = client.map(
        reliability.dcr,
        [shared] * len(pairs),
        [s for s, _ in pairs],
        [t for _, t in pairs],
        [d] * len(pairs),
        p=p,
        memory_mib=memory_mib,
        pure=False,
    )
    values = client.gather(futures)
    return [(s, t, r) for (s, t), r in zip(pairs, values)]


def local_cluster(workers):
    """A cluster of worker processes on this machine, reachable on the loopback only."""
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address=None)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--graph", help="a graph file (edge list, KAO/FO text, GraphML, GML)")
    source.add_argument("--generate", nargs=3, type=int, metavar=("N", "M", "SEED"),
                        help="a random connected graph of N vertices and M edges")
    parser.add_argument("--d", type=int, required=True, help="the bound on the path length")
    parser.add_argument("--p", type=float, help="the reliability of edges that carry none")
    parser.add_argument("--among", help="only the pairs of these vertices, separated by commas")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes (default 2)")
    parser.add_argument("--memory-mib", type=float, help="each calculation's memory budget")
    args = parser.parse_args(argv)

    if args.graph:
        graph = reliability.read_graph(args.graph)
        vertices = list(graph.nodes)
    else:
        graph = reliability.generate(*args.generate)
        vertices = list(range(1, args.generate[0] + 1))
    if args.among:
        wanted = args.among.split(",")
        vertices = [v for v in vertices if str(v) in wanted]
    pairs = pair_queries(vertices)

    from distributed import Client

    cluster = None if args.scheduler else local_cluster(args.workers)
    with Client(args.scheduler or cluster) as client:
        rows = run(client, graph, pairs, args.d, args.p, args.memory_mib)
    if cluster is not None:
        cluster.close()
    out = csv.writer(sys.stdout, lineterminator="\n")
    out.writerow(["s", "t", "reliability"])
    out.writerows(rows)


if __name__ == "__main__":
    main()
