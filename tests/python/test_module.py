"""The Python package against a brute force, the command-line tool and its own promises."""
import itertools
import json
import math
import os
import signal
import subprocess
import threading
import time
from collections import deque

import networkx as nx
import pytest

import reliability


def within(n, working, s, t, d):
    """Whether the working edges join s and t by a path of at most d edges (breadth first)."""
    adjacency = {v: [] for v in range(1, n + 1)}
    for u, v in working:
        adjacency[u].append(v)
        adjacency[v].append(u)
    distance = {s: 0}
    queue = deque([s])
    while queue:
        x = queue.popleft()
        for y in adjacency[x]:
            if y not in distance:
                distance[y] = distance[x] + 1
                queue.append(y)
    return t in distance and distance[t] <= d


def brute_force(n, edges, s, t, d):
    """Sum over all 2^m edge states of the probability of those where t is within d of s."""
    total = 0.0
    for state in itertools.product((False, True), repeat=len(edges)):
        weight = 1.0
        for works, (u, v, p) in zip(state, edges):
            weight *= p if works else 1 - p
        if within(n, [(u, v) for works, (u, v, p) in zip(state, edges) if works], s, t, d):
            total += weight
    return total


def random_graph(rng, n, density):
    edges = []
    for u in range(1, n + 1):
        for v in range(u + 1, n + 1):
            if rng.random() < density and len(edges) < 14:
                p = rng.choice([0.0, 1.0, rng.random(), rng.random(), rng.random()])
                edges.append((u, v, p))
    rng.shuffle(edges)
    return edges


def grid(rows, cols, p):
    return [(r * cols + c + 1, r * cols + c + 2, p) for r in range(rows) for c in range(cols - 1)] + [
        (r * cols + c + 1, (r + 1) * cols + c + 1, p) for r in range(rows - 1) for c in range(cols)
    ]


def test_random_graphs_match_the_brute_force(rng):
    for _ in range(60):
        n = rng.randint(2, 7)
        edges = random_graph(rng, n, 0.6)
        s, t = rng.sample(range(1, n + 1), 2)
        # Every vertex listed, so that isolated ones exist too.
        graph = nx.Graph()
        graph.add_nodes_from(range(1, n + 1))
        graph.add_weighted_edges_from(edges, weight="p")
        for d in range(0, n):
            expected = brute_force(n, edges, s, t, d)
            for order in ("auto", "input"):
                assert reliability.dcr(graph, s, t, d, edge_order=order) == pytest.approx(expected, abs=1e-12)
            if all(v in {u for e in edges for u in e[:2]} for v in (s, t)):
                assert reliability.dcr(edges, s, t, d) == pytest.approx(expected, abs=1e-12)


def test_no_bound_is_classical_reliability(rng):
    for _ in range(40):
        n = rng.randint(2, 7)
        edges = random_graph(rng, n, 0.6)
        s, t = rng.sample(range(1, n + 1), 2)
        graph = nx.Graph()
        graph.add_nodes_from(range(1, n + 1))
        graph.add_weighted_edges_from(edges, weight="p")
        expected = brute_force(n, edges, s, t, n)
        for order in ("auto", "input"):
            assert reliability.dcr(graph, s, t, None, edge_order=order) == pytest.approx(expected, abs=1e-12)
            assert reliability.query(graph, s, t, None, edge_order=order)["unreliability"] == pytest.approx(
                1 - expected, abs=1e-12)
    # The 10 x 10 grid corner to corner, far beyond a bounded calculation's reach at d = 99.
    assert reliability.dcr(grid(10, 10, 0.9), 1, 100, None) == pytest.approx(0.9756616231415589, rel=1e-13)
    with pytest.raises(ValueError, match="d must be an integer, not 'none'"):
        reliability.dcr([(1, 2)], 1, 2, "none", p=0.5)


def test_named_vertices_and_a_common_p():
    graph = nx.Graph()
    graph.add_edge("London", "Paris", p=0.9)
    graph.add_edge("Paris", "Rome", p=0.8)
    graph.add_edge("London", "Bern")
    graph.add_edge("Bern", "Rome")
    # Two disjoint routes of two links; the Bern links take p.
    assert reliability.dcr(graph, "London", "Rome", 2, p=0.5) == pytest.approx(1 - (1 - 0.72) * (1 - 0.25), abs=1e-15)
    assert reliability.dcr(graph, "London", "Rome", 1, p=0.5) == 0.0
    assert reliability.dcr(graph, "Rome", "Rome", 0, p=0.5) == 1.0
    # query gives the same value and what the calculation did.
    result = reliability.query(graph, "London", "Rome", 2, p=0.5, edge_order="input")
    assert result["reliability"] == reliability.dcr(graph, "London", "Rome", 2, p=0.5, edge_order="input")
    assert result["seconds"] >= 0 and result["chain_blocks"] == 1
    assert result["pinched_blocks"] == 0  # two routes of two links: nothing to pinch


def test_profile_and_polynomial_agree_with_dcr(rng):
    edges = grid(3, 4, 0.8)
    values = reliability.profile(edges, 1, 12)
    assert list(values) == list(range(5, 12))  # the distance 5 to the longest path
    for d, r in values.items():
        assert r == pytest.approx(reliability.dcr(edges, 1, 12, d), rel=1e-13)
    assert reliability.profile(edges, 1, 12, dmax=6) == {5: values[5], 6: values[6]}
    assert reliability.profile([(1, 2, 0.5), (3, 4, 0.5)], 1, 4) == {}
    counts = reliability.polynomial(edges, 1, 12, 6)
    m = len(edges)
    assert len(counts) == m + 1
    assert all(0 <= c <= math.comb(m, k) for k, c in enumerate(counts))
    for p in (0.3, 0.8):
        value = sum(c * p**k * (1 - p) ** (m - k) for k, c in enumerate(counts))
        structure = [(u, v) for u, v, _ in edges]
        assert value == pytest.approx(reliability.dcr(structure, 1, 12, 6, p=p), rel=1e-12)
    # Exact integers beyond 64 bits.
    big = reliability.polynomial(grid(7, 7, 0.5), 1, 49, 12)
    assert max(big) > 2**64


def test_values_match_the_command_line_tool(cli, tmp_path, rng):
    edges = [(u, v) for u, v in reliability.generate(30, 50, seed=7)]
    listing = tmp_path / "g.txt"
    listing.write_text("".join("%d %d\n" % e for e in edges))
    # The generator is the tool's generator.
    out = subprocess.run([cli, "generate", "--n", "30", "--m", "50", "--seed", "7", "--output", "-",
                          "--output-format", "edges"], capture_output=True, text=True, check=True).stdout
    assert sorted(tuple(map(int, line.split())) for line in out.splitlines() if not line.startswith("#")) == sorted(edges)
    for s, t, d in ((1, 30, 6), (2, 17, 8), (5, 9, 3)):
        run = subprocess.run([cli, "--edges", str(listing), "--p", "0.9", "--s", str(s), "--t", str(t),
                              "--d", str(d), "--json"], capture_output=True, text=True, check=True)
        expected = json.loads(run.stdout)["reliability"]
        graph = nx.Graph()
        graph.add_nodes_from(range(1, 31))
        graph.add_edges_from(edges)
        assert reliability.dcr(graph, s, t, d, p=0.9) == pytest.approx(expected, rel=1e-13, abs=1e-300)


def test_files_round_trip(tmp_path):
    graph = nx.Graph()
    graph.add_edge("a", "b c", p=0.1 + 2**-50)
    graph.add_edge("b c", "d", p=1.0)
    graph.add_edge("a", "d", p=0.0)
    for name in ("g.graphml", "g.gml"):
        reliability.write_graph(graph, tmp_path / name)
        back = reliability.read_graph(tmp_path / name)
        assert sorted(back.nodes) == sorted(graph.nodes)
        assert {frozenset(e): data["p"] for *e, data in back.edges(data=True)} == {
            frozenset(e): data["p"] for *e, data in graph.edges(data=True)}
    numbered = nx.relabel_nodes(graph, {"a": 1, "b c": 2, "d": 3})
    for name in ("g.txt", "g.kao"):
        reliability.write_graph(numbered, tmp_path / name)
        back = reliability.read_graph(tmp_path / name)
        assert nx.utils.edges_equal(back.edges(data=True), numbered.edges(data=True))
    reliability.write_graph(graph, tmp_path / "g.dot")
    assert "p=0.1" in (tmp_path / "g.dot").read_text()
    # Structure only, and the attribute of one's choice.
    reliability.write_graph([(1, 2), (2, 3)], tmp_path / "plain.gml")
    assert reliability.read_graph(tmp_path / "plain.gml").edges[1, 2] == {}
    reliability.write_graph([(1, 2, 0.5)], tmp_path / "q.graphml", p_attribute="q")
    assert reliability.read_graph(tmp_path / "q.graphml", p_attribute="q").edges[1, 2] == {"p": 0.5}


@pytest.mark.parametrize("call, message", [
    (lambda: reliability.dcr([(1, 2)], 1, 3, 1, p=0.5), "t = 3 is not a vertex of the graph"),
    (lambda: reliability.dcr([(1, 2, 1.5)], 1, 2, 1), "the edge 1-2 has the reliability 1.5, outside [0, 1]"),
    (lambda: reliability.dcr([(1, 2, "x")], 1, 2, 1), "the edge 1-2 has the reliability 'x', which is not a number"),
    (lambda: reliability.dcr([(1, 2)], 1, 2, 1), "the edge 1-2 has no reliability: give it an attribute p, or give p"),
    (lambda: reliability.dcr([(1, 1)], 1, 1, 1, p=0.5), "the edge 1-1 is a loop"),
    (lambda: reliability.dcr([(1, 2), (2, 1)], 1, 2, 1, p=0.5), "the edge 1-2 is listed twice"),
    (lambda: reliability.dcr([(1, 2)], 1, 2, -1, p=0.5), "d must be from 0 to 65535"),
    (lambda: reliability.dcr([(1, 2)], 1, 2, 1.5, p=0.5), "d must be an integer, not 1.5"),
    (lambda: reliability.dcr([(1, 2, 3, 4)], 1, 2, 1), "an edge is (u, v) or (u, v, p), not (1, 2, 3, 4)"),
    (lambda: reliability.dcr(nx.DiGraph([(1, 2)]), 1, 2, 1, p=0.5), "the graph must be an undirected simple graph (networkx.Graph)"),
    (lambda: reliability.dcr([(1, 2)], 1, 2, 1, p=0.5, edge_order="fast"), 'edge_order must be "auto" or "input", not "fast"'),
    (lambda: reliability.dcr([(1, 2)], 1, 2, 1, p=0.5, edge_order=None), 'edge_order must be "auto" or "input", not None'),
    (lambda: reliability.dcr([(1, 2)], 1, 2, 1, p=0.5, method=None), 'method must be "diagram", "factoring" or "plain", not None'),
    (lambda: reliability.profile([(1, 2)], 1, 2, p=0.5, method=2), 'method must be "diagram", "factoring" or "plain", not 2'),
    (lambda: reliability.dcr([(1, 2)], 1, 2, 1, p=0.5, method="fast"), 'method must be "diagram", "factoring" or "plain"'),
    (lambda: reliability.generate(5, 100), "With 5 vertices the number of edges must be from 4 to 10"),
    (lambda: reliability.generate(5, 6, seed=-1), "seed must be from 0 to 2**64 - 1"),
    (lambda: reliability.read_graph(__file__, format="gml"), "test_module.py:1: expected a key, found a string"),
    (lambda: reliability.read_graph("g.pdf"), "cannot tell the format of 'g.pdf' from its extension: give format="),
])
def test_bad_input_is_a_value_error(call, message):
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value).startswith(message)


def test_the_memory_budget_is_a_memory_error():
    with pytest.raises(MemoryError, match="needs more than 1 MiB"):
        reliability.dcr(grid(7, 7, 0.9), 1, 49, 20, memory_mib=1)


def test_ctrl_c_cancels_and_other_threads_run_meanwhile():
    # A 7 x 7 grid at D = 30 runs far longer than this test waits.
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)

    thread = threading.Thread(target=ticker)
    thread.start()
    timer = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            reliability.dcr(grid(7, 7, 0.9), 1, 49, 30)
    finally:
        stop.set()
        thread.join()
        timer.cancel()
    # The interrupt arrived after half a second and ended the run well before its natural end;
    # the GIL was free meanwhile.
    assert time.monotonic() - started < 20
    assert len(ticks) >= 10


def test_threads_calculate_side_by_side():
    edges = grid(4, 5, 0.9)
    expected = [reliability.dcr(edges, 1, 20, d) for d in range(7, 13)]
    results = [None] * len(expected)

    def work(i):
        results[i] = reliability.dcr(edges, 1, 20, 7 + i)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(expected))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == expected


def test_degenerate_blocks_give_a_profile_of_zeros():
    # K7 whose edges never work, then the bridge 7-8: nothing joins 1 and 8, at any bound.
    edges = [(u, v, 0.0) for u, v in itertools.combinations(range(1, 8), 2)] + [(7, 8, 0.5)]
    assert reliability.profile(edges, 1, 8) == {d: 0.0 for d in range(2, 8)}
    assert reliability.profile(edges, 1, 8, dmax=4) == {2: 0.0, 3: 0.0, 4: 0.0}
    assert reliability.dcr(edges, 1, 8, 4) == 0.0
    # Every path of at most 2 edges from 1 to 7 has an edge that never works.
    blocked = [(u, v, 0.0 if (u == 1 and v in (2, 3, 4, 7)) or (v == 7 and u in (5, 6)) else 0.5)
               for u, v in itertools.combinations(range(1, 8), 2)] + [(8, 1, 0.5)]
    assert reliability.dcr(blocked, 8, 7, 3) == 0.0
    assert reliability.dcr(blocked, 8, 7, 4) == pytest.approx(brute_force(8, blocked, 8, 7, 4), abs=1e-12)


def test_write_graph_reads_an_iterator_once_and_refuses_names_it_cannot_keep(tmp_path):
    reliability.write_graph(((u, u + 1, 0.5) for u in range(1, 5)), tmp_path / "g.gml")
    assert reliability.read_graph(tmp_path / "g.gml").number_of_edges() == 4
    with pytest.raises(ValueError, match="two vertices are called '1'"):
        reliability.write_graph([(1, "1", 0.5)], tmp_path / "clash.graphml")
    with pytest.raises(ValueError, match="has an empty name"):
        reliability.write_graph([("", "a", 0.5)], tmp_path / "empty.graphml")
    assert not (tmp_path / "clash.graphml").exists()


def test_read_graph_merges_parallel_links_and_says_so(tmp_path):
    path = tmp_path / "multi.gml"
    path.write_text('graph [ node [ id 0 label "A" ] node [ id 1 label "B" ] node [ id 2 label "C" ]\n'
                    "edge [ source 0 target 1 ] edge [ source 1 target 0 ] edge [ source 1 target 2 ]\n"
                    "edge [ source 2 target 2 ] ]\n")
    with pytest.warns(UserWarning, match="multi.gml: 1 parallel link merged, 1 self-loop dropped"):
        graph = reliability.read_graph(path)
    assert graph.edges["A", "B"] == {"links": 2}
    assert graph.edges["B", "C"] == {}
    # A p (or q) given later applies to each of the two links: A-B fails only when both do.
    # By hand: R(A, C, 2) = (1 - (1 - p)^2) p, and Q(A, B, 1) = q^2.
    assert reliability.dcr(graph, "A", "C", 2, p=0.5) == pytest.approx(0.75 * 0.5, rel=1e-15)
    assert reliability.dcr(graph, "A", "C", 2, q=0.1) == pytest.approx(0.99 * 0.9, rel=1e-15)
    assert reliability.unreliability(graph, "A", "B", 1, q=1e-9) == pytest.approx(1e-18, rel=1e-12)
    # A link too unreliable for 1 - p to show it still counts twice: 2p - p^2.
    assert reliability.dcr(graph, "A", "B", 1, p=1e-300) == pytest.approx(2e-300, rel=1e-12)
    assert reliability.profile(graph, "A", "C", p=0.5) == {2: pytest.approx(0.375, rel=1e-15)}
    # The polynomial counts the three links: either A-B link with B-C (2 sets of 2), or all three;
    # at p = 0.5 it is the 0.375 above.
    assert reliability.polynomial(graph, "A", "C", 2) == [0, 0, 2, 1]
    assert reliability.polynomial(graph, terminals=["A", "B", "C"], d=2) == [0, 0, 2, 1]
    assert reliability.polynomial(list(graph.edges), "A", "C", 2) == [0, 0, 1]
    # Written with a p, the merged edge carries what its links give together; without, it is
    # one link, and a warning says so.
    reliability.write_graph(graph, tmp_path / "merged.gml", p=0.5)
    assert reliability.read_graph(tmp_path / "merged.gml").edges["A", "B"]["p"] == 0.75
    with pytest.warns(UserWarning, match="single.gml: the edge 'A'-'B' stands for parallel links, written as one link each"):
        reliability.write_graph(graph, tmp_path / "single.gml")
    assert reliability.read_graph(tmp_path / "single.gml").edges["A", "B"] == {}
    # links must be a count.
    graph.edges["A", "B"]["links"] = "two"
    with pytest.raises(ValueError, match="links = 'two': the number of parallel links"):
        reliability.dcr(graph, "A", "C", 2, p=0.5)
    graph.edges["A", "B"]["links"] = 2**32
    with pytest.raises(ValueError, match="links = 4294967296: the number of parallel links"):
        reliability.dcr(graph, "A", "C", 2, p=0.5)
    with pytest.raises(ValueError, match="links = 4294967296: the number of parallel links"):
        reliability.polynomial(graph, "A", "C", 2)
    graph.edges["A", "B"]["links"] = 40000
    with pytest.raises(ValueError, match="stand for 40001 links; the polynomial counts at most 32767"):
        reliability.polynomial(graph, "A", "C", 2)


def test_read_graph_keeps_the_names_that_tell_vertices_apart(tmp_path):
    # Two vertices share "Springfield" and one has no label: those go by number, the others
    # keep their names, and the vertex objects tell the two kinds apart ("5" is not 5).
    path = tmp_path / "shared.gml"
    path.write_text('graph [ node [ id 0 label "Rome" ] node [ id 1 label "Springfield" ]\n'
                    'node [ id 2 label "Springfield" ] node [ id 3 ] node [ id 4 label "5" ]\n'
                    "edge [ source 0 target 1 p 0.5 ] edge [ source 0 target 2 p 0.5 ]\n"
                    "edge [ source 3 target 4 p 0.5 ] edge [ source 2 target 3 p 0.5 ] ]\n")
    with pytest.warns(UserWarning, match="shared.gml: 3 vertices without a name of their own go by number"):
        graph = reliability.read_graph(path)
    assert list(graph.nodes) == ["Rome", 2, 3, 4, "5"]
    assert reliability.dcr(graph, "Rome", "5", 3) == 0.125
    assert reliability.dcr(graph, "Rome", 2, 1) == 0.5


def exact_failure(n, edges, s, t, d):
    """Q as an exact fraction: the failing edge states, each edge failing with its q (a float
    taken exactly)."""
    from fractions import Fraction

    total = Fraction(0)
    for state in itertools.product((False, True), repeat=len(edges)):
        if within(n, [(u, v) for works, (u, v, q) in zip(state, edges) if works], s, t, d):
            continue
        weight = Fraction(1)
        for works, (u, v, q) in zip(state, edges):
            weight *= (1 - Fraction(q)) if works else Fraction(q)
        total += weight
    return total


def test_unreliability_keeps_its_precision_for_very_reliable_links():
    square = [(1, 2), (2, 4), (1, 3), (3, 4), (2, 3)]
    for q in (0.1, 1e-4, 1e-8, 1e-15, 1e-150):
        exact = exact_failure(4, [(u, v, q) for u, v in square], 1, 4, 2)
        for method in ("diagram", "factoring", "plain"):
            Q = reliability.unreliability(square, 1, 4, 2, q=q, method=method)
            assert abs(Q - exact) / exact <= 1e-12, (q, method, Q, float(exact))
        result = reliability.query(square, 1, 4, 2, q=q)
        assert result["unreliability"] == reliability.unreliability(square, 1, 4, 2, q=q)
        assert result["reliability"] == reliability.dcr(square, 1, 4, 2, q=q)
    # Where R rounds to 1, Q is still there.
    assert reliability.dcr(square, 1, 4, 2, q=1e-12) == 1.0
    assert reliability.unreliability(square, 1, 4, 2, q=1e-12) > 1e-24


def test_failure_probabilities_per_edge_and_their_refusals():
    graph = nx.Graph()
    graph.add_edge("a", "b", q=1e-300)  # p rounds to 1, yet the link can fail
    graph.add_edge("b", "c", p=0.5)
    graph.add_edge("a", "c")
    exact = exact_failure(3, [(1, 2, 1e-300), (2, 3, 0.5), (1, 3, 1e-8)], 1, 3, 2)
    Q = reliability.unreliability(graph, "a", "c", 2, q=1e-8)
    assert abs(Q - exact) / exact <= 1e-12
    with pytest.raises(ValueError, match="give p or q, not both"):
        reliability.dcr(graph, "a", "c", 2, p=0.5, q=0.5)
    with pytest.raises(ValueError, match="failure probability 1.5, outside"):
        reliability.dcr([(1, 2)], 1, 2, 1, q=1.5)
    with pytest.raises(ValueError, match="has p and q that do not add up to 1"):
        reliability.dcr(nx.Graph([(1, 2, {"p": 0.5, "q": 0.25})]), 1, 2, 1)
    # A file's exact failure probabilities come back from read_graph and go back out.
    path = os.path.join(os.environ.get("TMPDIR", "/tmp"), "reliability-q-%d.txt" % os.getpid())
    try:
        with open(path, "w") as out:
            out.write("1 2 0.99999999\n2 3 q=1e-300\n1 3 0.5\n")
        graph = reliability.read_graph(path)
        assert graph.edges[1, 2] == {"p": 0.99999999, "q": 1e-8}
        assert graph.edges[2, 3] == {"p": 1.0, "q": 1e-300}
        assert graph.edges[1, 3] == {"p": 0.5}
        reliability.write_graph(graph, path)
        assert list(reliability.read_graph(path).edges(data=True)) == list(graph.edges(data=True))
        exact = exact_failure(3, [(1, 2, 1e-8), (2, 3, 1e-300), (1, 3, 0.5)], 1, 3, 2)
        Q = reliability.unreliability(graph, 1, 3, 2)
        assert abs(Q - exact) / exact <= 1e-12
    finally:
        os.remove(path)
    # Outside reach nothing works; s = t nothing fails.
    assert reliability.unreliability([(1, 2), (3, 4)], 1, 4, 5, q=0.5) == 1.0
    assert reliability.unreliability([(1, 2)], 1, 1, 0, q=0.5) == 0.0


def test_importance_against_the_exact_sums():
    graph = [("a", "b"), ("b", "d"), ("a", "c"), ("c", "d"), ("b", "c"), ("d", "e")]
    number = {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5}
    q = 1e-6
    found = reliability.importance(graph, "a", "d", 2, q=q)
    assert set(found) == set(graph)
    numbered = [(number[u], number[v], q) for u, v in graph]
    Q = exact_failure(5, numbered, 1, 4, 2)
    for k, edge in enumerate(graph):
        down = [(u, v, 1.0 if i == k else x) for i, (u, v, x) in enumerate(numbered)]
        up = [(u, v, 0.0 if i == k else x) for i, (u, v, x) in enumerate(numbered)]
        birnbaum = exact_failure(5, down, 1, 4, 2) - exact_failure(5, up, 1, 4, 2)
        measures = found[edge]
        if birnbaum == 0:  # b-c and d-e lie on no a-d path of at most 2 edges
            assert measures == {"birnbaum": 0.0, "criticality": 0.0, "gain": 0.0}
            continue
        assert abs(measures["birnbaum"] - birnbaum) / birnbaum <= 1e-12, edge
        assert abs(measures["gain"] - birnbaum * q) / (birnbaum * q) <= 1e-12, edge
        assert abs(measures["criticality"] - birnbaum * q / Q) / (birnbaum * q / Q) <= 1e-12, edge


def test_importance_details_say_where_the_measures_were_pinched():
    # The generated 30/60 graph at p = 0.999: at D = 14 the measures come from a smaller bound
    # that no larger one changes; at D = 4 they are D's own.
    graph = reliability.generate(30, 60, seed=1)
    pinched = reliability.importance(graph, 1, 30, 14, p=0.999, details=True)
    at = pinched["pinched_at"]
    assert isinstance(at, int) and 0 < at < 14
    assert pinched["links"] == reliability.importance(graph, 1, 30, 14, p=0.999)
    # The same measures and values as a calculation at that bound itself.
    own = reliability.importance(graph, 1, 30, at, p=0.999, details=True)
    assert own["links"] == pinched["links"]
    Q = reliability.unreliability(graph, 1, 30, 14, p=0.999)
    assert abs(pinched["unreliability"] - Q) <= 1e-13 * Q
    assert pinched["reliability"] == pytest.approx(reliability.dcr(graph, 1, 30, 14, p=0.999), abs=1e-15)
    small = reliability.importance(graph, 1, 30, 4, p=0.999, details=True)
    assert small["pinched_at"] is None
    assert set(small) == {"links", "reliability", "unreliability", "pinched_at"}
    assert set(small["links"]) == set(graph)


def test_profile_of_the_unreliability():
    # The square a-b-d, a-c-d with a chord b-c: Q at every bound, exact.
    square = [(1, 2), (2, 4), (1, 3), (3, 4), (2, 3)]
    q = 1e-7
    found = reliability.profile(square, 1, 4, q=q, unreliability=True)
    assert sorted(found) == [2, 3]
    for d, Q in found.items():
        exact = exact_failure(4, [(u, v, q) for u, v in square], 1, 4, d)
        assert abs(Q - exact) / exact <= 1e-12, d
    assert reliability.profile(square, 1, 4, q=q) == {
        d: reliability.dcr(square, 1, 4, d, q=q) for d in (2, 3)
    }


def all_within(n, working, terminals, d):
    return all(within(n, working, a, b, d) for a in terminals for b in terminals if a != b)


def test_several_terminals_match_the_brute_force(rng):
    for _ in range(40):
        n = rng.randint(3, 7)
        edges = random_graph(rng, n, 0.7)
        terminals = rng.sample(range(1, n + 1), rng.randint(3, n))
        graph = nx.Graph()
        graph.add_nodes_from(range(1, n + 1))
        graph.add_weighted_edges_from(edges, weight="p")
        for d in (1, 2, n):
            expected = 0.0
            for state in itertools.product((False, True), repeat=len(edges)):
                weight = 1.0
                for works, (u, v, p) in zip(state, edges):
                    weight *= p if works else 1 - p
                if all_within(n, [(u, v) for works, (u, v, p) in zip(state, edges) if works], terminals, d):
                    expected += weight
            assert reliability.dcr(graph, d=d, terminals=terminals) == pytest.approx(expected, abs=1e-12)
            assert reliability.unreliability(graph, d=d, terminals=terminals) == pytest.approx(1 - expected, abs=1e-12)
            # The profile lists the bounds from the largest distance to where the value stops changing.
            values = reliability.profile(graph, terminals=terminals)
            at = values[d] if d in values else values[max(values)] if values and d > max(values) else 0.0
            assert at == pytest.approx(expected, abs=1e-12)
    # Every vertex of the default graph: both pendant links and two of the triangle's three.
    default = [(1, 4), (1, 5), (2, 4), (3, 4), (4, 5)]
    assert reliability.dcr(default, d=3, terminals="all", p=0.5) == 0.125
    assert reliability.query(default, d=2, terminals=[4, 5, 1], p=0.5)["reliability"] == 0.5
    assert reliability.polynomial(default, d=2, terminals=[1, 4, 5]) == [0, 0, 3, 7, 5, 1]
    # Each triangle link matters when exactly one of the other two works; the pendant ones not.
    measures = reliability.importance(default, d=2, terminals=[1, 4, 5], p=0.5)
    assert {e: m["birnbaum"] for e, m in measures.items()} == {
        (1, 4): 0.5, (1, 5): 0.5, (2, 4): 0.0, (3, 4): 0.0, (4, 5): 0.5}
    # Two terminals are the s-t query itself, to the last bit.
    g = grid(4, 4, 0.9)
    assert reliability.dcr(g, d=8, terminals=[1, 16]) == reliability.dcr(g, 1, 16, 8)
    assert reliability.profile(g, terminals=[16, 1, 16]) == reliability.profile(g, 16, 1)


@pytest.mark.parametrize("call, message", [
    (lambda: reliability.dcr([(1, 2)], d=1, terminals=[1], p=0.5), "at least two different"),
    (lambda: reliability.dcr([(1, 2)], d=1, terminals=[1, 3], p=0.5), "terminals = 3 is not a vertex"),
    (lambda: reliability.dcr([(1, 2)], 1, d=1, terminals=[1, 2], p=0.5), "not both"),
    (lambda: reliability.dcr([(1, 2)], d=1, terminals="every", p=0.5), 'a list of vertices, or "all"'),
    (lambda: reliability.dcr([(1, 2)], d=1, terminals=7, p=0.5), 'a list of vertices, or "all"'),
    (lambda: reliability.dcr([(1, 2)], terminals=[1, 2], p=0.5), "give the bound d"),
    (lambda: reliability.dcr([(1, 2)], 1, d=1, p=0.5), "give s and t, or terminals"),
])
def test_bad_terminals_are_a_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_time_limit_gives_bounds_or_the_exact_value():
    square = [(1, 2), (2, 4), (1, 3), (3, 4), (2, 3)]
    exact = reliability.query(square, 1, 4, 3, p=0.5, time_limit=10)
    assert exact["exact"] is True
    assert exact["reliability"] == reliability.dcr(square, 1, 4, 3, p=0.5)
    # A 7 x 7 grid at D = 22 is far beyond a tenth of a second; the memory budget alike.
    for stopped, kwargs in (("time limit", {"time_limit": 0.3}),
                            ("memory", {"time_limit": 100, "memory_mib": 1})):
        out = reliability.query(grid(7, 7, 0.9), 1, 49, 22, **kwargs)
        assert out["exact"] is False
        assert out["stopped"] == stopped
        assert 0.9 < out["lower"] <= out["upper"] < 1
        assert out["unreliability_lower"] <= 1 - out["lower"] + 1e-12
        assert "reliability" not in out
    with pytest.raises(ValueError, match="time_limit"):
        reliability.query(square, 1, 4, 3, p=0.5, time_limit=0)


def test_estimate_covers_the_brute_force(rng):
    for _ in range(10):
        n = rng.randint(4, 7)
        edges = random_graph(rng, n, 0.6)
        d = rng.randint(1, n)
        exact = brute_force(n, edges, 1, n, d)
        out = reliability.estimate(edges, 1, n, d, samples=20000, confidence=0.999,
                                   seed=rng.randrange(2 ** 64))
        low, high = out["interval"]
        assert low - 1e-12 <= exact <= high + 1e-12
        assert out["lower"] - 1e-12 <= exact <= out["upper"] + 1e-12
        assert out["samples"] in (0, 20000)  # none when the search decides it whole
    # The same seed, the same estimate; highly reliable links keep Q's relative precision.
    g = [(u, v) for u, v, _ in grid(5, 5, 0.5)]
    first = reliability.estimate(g, 1, 25, 10, q=1e-6, rel_error=0.05, seed=4)
    assert first == {**reliability.estimate(g, 1, 25, 10, q=1e-6, rel_error=0.05, seed=4),
                     "seconds": first["seconds"]}
    exact_q = reliability.unreliability(g, 1, 25, 10, q=1e-6)
    assert abs(first["unreliability_estimate"] - exact_q) < 0.15 * exact_q
    for bad in ({"samples": 0}, {"rel_error": 2}, {"confidence": 1}, {"seed": -1}):
        with pytest.raises(ValueError):
            reliability.estimate(g, 1, 25, 10, q=1e-6, **bad)
