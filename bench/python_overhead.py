"""What a Python call adds to a calculation of about a second.

The calculation's own time is reliability.query's "seconds"; what Python adds is the time of the
same call with nothing to calculate (bound 0 between two different vertices: the graph is still
converted, checked and handed to a worker thread). Wall times of a whole one-second run vary by
several per cent from run to run on a shared machine, far more than what is measured here.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py
"""
import statistics
import time

import reliability


def grid(rows, cols, p):
    return [(r * cols + c + 1, r * cols + c + 2, p) for r in range(rows) for c in range(cols - 1)] + [
        (r * cols + c + 1, (r + 1) * cols + c + 1, p) for r in range(rows - 1) for c in range(cols)
    ]


def per_call(call, repeats):
    start = time.perf_counter()
    for _ in range(repeats):
        call()
    return (time.perf_counter() - start) / repeats


def main():
    edges = grid(10, 5, 0.9)
    s, t, d = 1, 50, 21
    engine = statistics.median(reliability.query(edges, s, t, d)["seconds"] for _ in range(5))
    wall = statistics.median(per_call(lambda: reliability.dcr(edges, s, t, d), 1) for _ in range(5))
    added = per_call(lambda: reliability.dcr(edges, s, t, 0), 500)
    print("10 x 5 grid, D = 21: calculation %.3f s (median of 5); whole Python call %.3f s"
          % (engine, wall))
    print("what the call adds on this graph: %.1f us = %.4f %% of the calculation"
          % (added * 1e6, 100 * added / engine))
    print("a call on one edge: %.1f us" % (per_call(lambda: reliability.dcr([(1, 2, 0.5)], 1, 2, 1), 2000) * 1e6))


if __name__ == "__main__":
    main()
