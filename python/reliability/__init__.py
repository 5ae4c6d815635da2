"""Exact diameter-constrained network reliability.

The reliability R of a graph for terminals s, t and a bound d is the probability that the working
edges join s and t by a path of at most d edges, every edge working independently with its own
probability p. With several terminals (``terminals=[...]`` in place of s and t, or
``terminals="all"``) it is the probability that every pair of them is joined so.

A graph is a networkx graph (the edge attribute ``p`` holds each edge's reliability, or ``q`` its
failure probability) or a list of ``(u, v)`` or ``(u, v, p)`` tuples. Vertices may be any hashable
values; s and t name two of them. Where an edge carries no p, the ``p`` argument gives it one, or
``q`` its failure probability: for very reliable links (q = 1e-12) q keeps every digit that
p = 1 - q cannot show, and the unreliability 1 - R is summed from the failures on its own, so
``unreliability`` keeps full precision where 1 - dcr(...) would give 0.

Every calculation releases the GIL, so threads run side by side; Ctrl-C (KeyboardInterrupt)
stops it within a fraction of a second. Bad input raises ValueError; a calculation that needs more
than its memory budget (``memory_mib``, by default half of the machine's memory) raises
MemoryError. Beyond the exact calculation's reach, ``query(..., time_limit=...)`` gives guaranteed
bounds when it stops, and ``estimate`` an estimate with a confidence interval.

>>> import reliability
>>> reliability.dcr([(1, 2), (2, 3), (1, 3)], 1, 3, 2, p=0.9)
0.981
"""

import os as _os

from . import _core

__all__ = ["dcr", "unreliability", "importance", "query", "estimate", "profile", "polynomial",
           "generate", "read_graph", "write_graph"]


def _parallel(u, v, links, p, q):
    """(p, q) of an edge that stands for `links` parallel links, each of reliability p (or
    failure probability q): it fails when all of them do. read_graph gives such an edge the
    attribute links in place of p, so that a p given later counts every link."""
    if isinstance(links, bool) or not isinstance(links, int) or not 1 <= links < 2**32:
        raise ValueError("the edge %r-%r has links = %r: the number of parallel links it stands "
                         "for, a whole number from 1 to 2**32 - 1" % (u, v, links))
    if links == 1 or (p is None and q is None):
        return p, q
    p, q = _number(u, v, p, "reliability"), _number(u, v, q, "failure probability")
    if not 0.0 <= (p if q is None else q) <= 1.0:
        return p, q  # refused with the others, as outside [0, 1]
    return _core.parallel_links(1.0 - q if p is None else p, 1.0 - p if q is None else q, links)


def _edges_of(graph, p, q=None):
    """(vertices in order, [(u, v, p or None, q or None)]) of a networkx graph or an edge list.

    An edge without its own p or q takes the common p, or the common q (for each of its links,
    where it has the attribute links)."""
    if p is not None and q is not None:
        raise ValueError("give p or q, not both")
    if hasattr(graph, "edges") and hasattr(graph, "nodes"):
        if graph.is_directed() or graph.is_multigraph():
            raise ValueError("the graph must be an undirected simple graph (networkx.Graph)")
        vertices = list(graph.nodes)
        edges = []
        for u, v, data in graph.edges(data=True):
            if "p" in data or "q" in data:
                edges.append((u, v, data.get("p"), data.get("q")))
            else:
                edges.append((u, v) + _parallel(u, v, data.get("links", 1), p, q))
    else:
        vertices, seen, edges = [], set(), []
        try:
            items = list(graph)
        except TypeError:
            raise ValueError("the graph must be a networkx graph or a list of (u, v[, p]) tuples") from None
        for item in items:
            if not isinstance(item, (tuple, list)) or len(item) not in (2, 3):
                raise ValueError("an edge is (u, v) or (u, v, p), not %r" % (item,))
            u, v = item[0], item[1]
            for x in (u, v):
                if x not in seen:
                    seen.add(x)
                    vertices.append(x)
            edges.append((u, v, item[2], None) if len(item) == 3 else (u, v, p, q))
    return vertices, edges


def _number(u, v, value, what):
    if value is None:
        return None
    try:
        return float(value)
    except (TypeError, ValueError):
        raise ValueError("the edge %r-%r has the %s %r, which is not a number" % (u, v, what, value)) from None


def _numbered(graph, p, terminals=(), q=None, failures=False):
    """The graph numbered 1..n for the calculation, and the numbers of the terminals.

    Edges are (u, v, p, q) with failures, else (u, v, p) with p = 1 - q where only q is given."""
    vertices, edges = _edges_of(graph, p, q)
    number = {v: i + 1 for i, v in enumerate(vertices)}
    numbered = []
    for u, v, pe, qe in edges:
        pe, qe = _number(u, v, pe, "reliability"), _number(u, v, qe, "failure probability")
        if failures:
            numbered.append((number[u], number[v], pe, qe))
        else:
            numbered.append((number[u], number[v], pe if qe is None or pe is not None else 1.0 - qe))
    found = []
    for name, x in terminals:
        try:
            found.append(number[x])
        except (KeyError, TypeError):
            raise ValueError("%s = %r is not a vertex of the graph" % (name, x)) from None
    return max(len(vertices), 1), numbered, found


def _options(edge_order, memory_mib, method):
    # Names only: anything else would reach the compiled half as a TypeError about its types.
    if not isinstance(edge_order, str):
        raise ValueError('edge_order must be "auto" or "input", not %r' % (edge_order,))
    if not isinstance(method, str):
        raise ValueError('method must be "diagram", "factoring" or "plain", not %r' % (method,))
    options = _core.Options()
    options.edge_order = edge_order
    options.memory_mib = memory_mib
    options.method = method
    return options


def _count(value, name):
    if isinstance(value, bool) or not isinstance(value, int):
        raise ValueError("%s must be an integer, not %r" % (name, value))
    return value


def _bound(value):
    return _core.NO_BOUND if value is None else _count(value, "d")


_MISSING = object()


def _seconds(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not value > 0:
        raise ValueError("time_limit must be a number of seconds above 0, not %r" % (value,))
    return float(value)


def _required_bound(d):
    if d is _MISSING:
        raise ValueError("give the bound d (None for no bound)")
    return d


def _terminal_names(graph, p, q, s, t, terminals):
    """The (name, vertex) pairs of the query's terminals: s and t, or the list of terminals
    (every vertex for "all")."""
    if terminals is None:
        if s is None or t is None:
            raise ValueError("give s and t, or terminals")
        return (("s", s), ("t", t))
    if s is not None or t is not None:
        raise ValueError("give s and t, or terminals, not both")
    if isinstance(terminals, str) and terminals == "all":
        terminals = _edges_of(graph, p, q)[0]
    elif isinstance(terminals, (str, bytes)):
        raise ValueError('terminals must be a list of vertices, or "all"')
    try:
        listed = list(terminals)
    except TypeError:
        raise ValueError('terminals must be a list of vertices, or "all"') from None
    distinct = []
    for x in listed:
        if x not in distinct:
            distinct.append(x)
    if len(distinct) < 2:
        raise ValueError("terminals must hold at least two different vertices")
    return tuple(("terminals", x) for x in listed)


def _prepared(graph, p, q, s, t, terminals, failures=True):
    """The numbered graph and terminal numbers of a query (a networkx graph or an edge list,
    read once even when it is an iterator)."""
    if not (hasattr(graph, "edges") and hasattr(graph, "nodes")):
        graph = list(graph)  # an iterator is read once
    names = _terminal_names(graph, p, q, s, t, terminals)
    return _numbered(graph, p, names, q, failures)


def dcr(graph, s=None, t=None, d=_MISSING, p=None, edge_order="auto", memory_mib=None,
        method="diagram", q=None, terminals=None):
    """The probability that s and t are joined by a path of at most d working edges.

    graph: a networkx graph (edge attribute ``p``, or ``q``) or a list of (u, v) or (u, v, p)
    tuples. s, t: two vertices of the graph. d: the bound, an integer from 0 to 65535, or None
    for no bound (the classical s-t reliability).
    terminals: in place of s and t, a list of vertices (at least two different ones), or "all"
    for every vertex: the probability that every pair of them is joined by a path of at most d
    working edges (dcr(g, d=3, terminals=[1, 5, 9])). Two terminals give the s-t value to the
    last bit; with more, method is not used (one engine serves them).
    p: the reliability of every edge that carries none; or q, its failure probability.
    edge_order: "auto" (a narrow edge order, the fastest) or "input" (the edges' own order,
    which gives the plain factoring recursion's double to the last bit).
    memory_mib: the memory the calculation may hold (default: half of the machine's memory).
    method: "diagram" (the default), "factoring" or "plain" (the reference recursion).

    Returns a float in [0, 1]. Raises ValueError for bad input, MemoryError beyond the budget,
    KeyboardInterrupt on Ctrl-C.
    """
    n, edges, found = _prepared(graph, p, q, s, t, terminals)
    return _core.dcr(n, edges, found, _bound(_required_bound(d)),
                     _options(edge_order, memory_mib, method))


def unreliability(graph, s=None, t=None, d=_MISSING, p=None, edge_order="auto", memory_mib=None,
                  method="diagram", q=None, terminals=None):
    """The probability that no path of at most d working edges joins s and t: 1 - dcr(...),
    summed from the failing outcomes on their own, so that it keeps full precision however
    reliable the links are (2e-24 where dcr gives 1.0). Arguments as for dcr.
    """
    n, edges, found = _prepared(graph, p, q, s, t, terminals)
    return _core.unreliability(n, edges, found, _bound(_required_bound(d)),
                               _options(edge_order, memory_mib, method))


def importance(graph, s=None, t=None, d=_MISSING, p=None, edge_order="auto", memory_mib=None,
               method="diagram", q=None, terminals=None, details=False):
    """Which link to reinforce: every edge's importance for the query, as
    {(u, v): {"birnbaum": ..., "criticality": ..., "gain": ...}}, with (u, v) as the graph gives
    the edge.

    birnbaum is R(p_e = 1) - R(p_e = 0); criticality is birnbaum * q_e / Q, the chance that the
    edge is down given that the query fails; gain is R(p_e = 1) - R. All come from one pass over
    the calculation's diagram, to the precision of the unreliability; an edge on no s-t path of
    at most d edges gets 0. With terminals (as for dcr), the importance for every pair of them
    being joined within d. Arguments as for dcr (method is accepted for symmetry; the diagram
    serves every method).

    details: True for a dict of the whole calculation instead: "links" (the dict above),
    "reliability" and "unreliability" (R and Q, from the same pass), and "pinched_at" (the bound
    d' < d whose measures stand for d's, which no larger bound changes within rounding, or None
    where they are d's own).
    """
    if not (hasattr(graph, "edges") and hasattr(graph, "nodes")):
        graph = list(graph)  # an iterator is read once
    vertices, _ = _edges_of(graph, p, q)
    n, edges, found_terminals = _prepared(graph, p, q, s, t, terminals)
    found = _core.importance(n, edges, found_terminals, _bound(_required_bound(d)),
                             _options(edge_order, memory_mib, method))
    number = {x: i + 1 for i, x in enumerate(vertices)}
    links = found["links"]
    out = {}
    for u, v, _p, _q in _edges_of(graph, p, q)[1]:
        a, b = number[u], number[v]
        out[(u, v)] = links[(min(a, b), max(a, b))]
    if not details:
        return out
    return {"links": out, "reliability": found["reliability"],
            "unreliability": found["unreliability"], "pinched_at": found["pinched_at"]}


def query(graph, s=None, t=None, d=_MISSING, p=None, edge_order="auto", memory_mib=None,
          method="diagram", q=None, terminals=None, time_limit=None):
    """dcr's value with what the calculation did, as a dict.

    Keys: reliability, unreliability, seconds (the calculation's own time, without Python's),
    chain_blocks, splits, diagram_nodes, frontier_states, peak_mib, pinched_blocks (blocks whose
    value came from a smaller bound that no larger one changes). Arguments as for dcr.

    time_limit: seconds the calculation may take. The dict then has "exact": True and the keys
    above when it finishes in time; when the time limit or the memory budget stops it,
    "exact": False, "stopped" ("time limit" or "memory") and the guaranteed bounds "lower" <= R
    <= "upper" and "unreliability_lower" <= Q <= "unreliability_upper" (no MemoryError then).
    """
    n, edges, found = _prepared(graph, p, q, s, t, terminals)
    options = _options(edge_order, memory_mib, method)
    if time_limit is not None:
        return _core.query_within(n, edges, found, _bound(_required_bound(d)), options,
                                  _seconds(time_limit))
    return _core.query(n, edges, found, _bound(_required_bound(d)), options)


def estimate(graph, s=None, t=None, d=_MISSING, p=None, q=None, terminals=None, samples=None,
             rel_error=None, confidence=0.95, seed=0, time_limit=None, memory_mib=None):
    """An estimate of dcr's value by sampling, with a confidence interval, for queries beyond
    the exact calculation's reach.

    samples: draw this many; or rel_error: draw until the interval's half-width is at most this
    part of the unreliability Q (default 0.01 when neither is given). confidence: of the
    interval (default 0.95). seed: the same seed gives the same estimate on any number of cores.
    time_limit: seconds at most (the estimate so far then, with reached_target False).
    The sampling conditions on the failure of disjoint routes between the terminals, so that
    its relative error stays bounded however reliable the links are.

    Returns a dict: estimate (R), unreliability_estimate (Q), interval and
    unreliability_interval (pairs), confidence, samples, failed_samples, reached_target, the
    guaranteed bounds lower, upper, unreliability_lower, unreliability_upper, and seconds.
    Other arguments as for dcr.
    """
    if samples is not None:
        samples = _count(samples, "samples")
        if samples < 1:
            raise ValueError("samples must be at least 1")
    if rel_error is not None and not (isinstance(rel_error, (int, float)) and 0 < rel_error <= 1):
        raise ValueError("rel_error must lie in (0, 1]")
    if not (isinstance(confidence, (int, float)) and 0 < confidence < 1):
        raise ValueError("confidence must lie between 0 and 1")
    seed = _count(seed, "seed")
    if not 0 <= seed < 2 ** 64:
        raise ValueError("seed must be from 0 to 2**64 - 1")
    if samples is None and rel_error is None:
        rel_error = 0.01
    n, edges, found = _prepared(graph, p, q, s, t, terminals)
    return _core.estimate(n, edges, found, _bound(_required_bound(d)),
                          _options("auto", memory_mib, "diagram"), samples or 0,
                          float(rel_error or 0.0), float(confidence), seed,
                          0.0 if time_limit is None else _seconds(time_limit))


def profile(graph, s=None, t=None, dmax=None, p=None, edge_order="auto", memory_mib=None,
            method="diagram", q=None, unreliability=False, terminals=None):
    """R(d) for every bound d from the s-t distance up, as a dict {d: R}.

    Without dmax the dict runs to the longest s-t path, beyond which R no longer changes; with
    dmax it stops there. Below the distance R is 0 (and not listed); when t cannot be reached
    from s the dict is empty. One pass serves every bound. With unreliability=True the values
    are Q(d) = 1 - R(d), summed on their own to full precision. With terminals, from the largest
    distance between two of them. Arguments as for dcr.
    """
    n, edges, found = _prepared(graph, p, q, s, t, terminals)
    if dmax is not None:
        dmax = _count(dmax, "dmax")
    return _core.profile(n, edges, found, dmax, _options(edge_order, memory_mib, method),
                         bool(unreliability))


def polynomial(graph, s=None, t=None, d=_MISSING, memory_mib=None, terminals=None):
    """The counts N_0 .. N_m of the reliability polynomial, as exact Python integers.

    N_k is the number of sets of k working edges (of the graph's m) that join s and t by a path
    of at most d edges, so that with one reliability p for every edge
    R(p) = sum(N_k * p**k * (1 - p)**(m - k)). The edges' own reliabilities are not used. With
    terminals (as for dcr), N_k counts the sets that join every pair of them within d. An edge
    with the attribute links (parallel links read_graph merged) counts link by link: N_k counts
    sets of k working links, m is the number of links, and the edge works when one of its links
    does, as dcr gives it with p.
    """
    if not (hasattr(graph, "edges") and hasattr(graph, "nodes")):
        graph = list(graph)  # an iterator is read once
    n, edges, found = _prepared(graph, 0.5, None, s, t, terminals, failures=False)
    if hasattr(graph, "edges") and hasattr(graph, "nodes"):
        links = []
        for u, v, data in graph.edges(data=True):
            links.append(data.get("links", 1))
            _parallel(u, v, links[-1], None, None)  # refuses a links that is not a count
    else:
        links = [1] * len(edges)
    return _core.polynomial(n, edges, found, _bound(_required_bound(d)),
                            _options("auto", memory_mib, "diagram"), links)


def generate(n, m, seed=None):
    """A random connected graph of n vertices 1..n and m edges, as a list of (u, v) tuples.

    The same seed (an integer from 0 to 2**64 - 1) gives the same graph; without one the graph
    differs each time. Raises ValueError when no connected simple graph has n vertices and
    m edges.
    """
    if seed is not None:
        seed = _count(seed, "seed")
        if not 0 <= seed < 2**64:
            raise ValueError("seed must be from 0 to 2**64 - 1")
    return _core.generate(_count(n, "n"), _count(m, "m"), seed)


def _format_of(path, format):
    if format is not None:
        return format
    found = _core.format_from_path(str(path))
    if found is None:
        raise ValueError("cannot tell the format of %r from its extension: give format=" % (str(path),))
    return found


def read_graph(path, format=None, p_attribute="p"):
    """A networkx.Graph from a graph file: an edge list, the KAO/FO text, GraphML or GML.

    The format comes from the extension (.txt .kao .graphml .gml) or from ``format`` ("edges",
    "kaofo", "graphml", "gml"). Vertices are the file's names (or the numbers 1..n where it has
    none); edges carry ``p`` when the file gives reliabilities (from the attribute p_attribute),
    and ``q`` beside it where the file's failure probability says more than 1 - p (q=1e-300
    under p = 1, or 1e-8 from the text 0.99999999). Parallel links are merged into one edge;
    without reliabilities it carries ``links``, their number, and a ``p`` (or ``q``) given to
    the calculation later applies to each link: the edge works when any of them does.
    Raises ValueError for a bad file, with the line where the reader names one, and OSError when
    it cannot be read.
    """
    import networkx

    format = _format_of(path, format)
    with open(path, "rb") as stream:
        text = stream.read()
    n, names, edges, note = _core.read_graph(text, format, _os.path.basename(str(path)), p_attribute)
    if note:
        import warnings

        warnings.warn("%s: %s" % (_os.path.basename(str(path)), note), stacklevel=2)
    # A vertex without a name of its own (its label missing or shared) goes by its number.
    label = lambda v: names[v - 1] if names and names[v - 1] else v
    graph = networkx.Graph()
    graph.add_nodes_from(label(v) for v in range(1, n + 1))
    for u, v, p, links, q in edges:
        attributes = {} if p is None else {"p": p}
        if q is not None:
            attributes["q"] = q  # the failure probability, where it says more than 1 - p
        if links > 1 and p is None:
            attributes["links"] = links  # merged parallel links, for a p given later
        graph.add_edge(label(u), label(v), **attributes)
    return graph


def write_graph(graph, path, format=None, p_attribute="p", p=None):
    """Writes a graph (networkx, or a list of (u, v[, p]) tuples) to a file.

    The format comes from the extension (.txt .kao .graphml .gml .dot) or from ``format``.
    Reliabilities are written with every digit they need; vertex names are kept in GraphML, GML
    and DOT (vertices that are not the numbers 1..n are written as their str()). Edges without
    p take ``p``; when no edge has one the file holds the structure only. An edge that stands
    for several parallel links (``links``, from read_graph) is written as one edge: with p, of
    the reliability its links give together; without, as a single link, which a warning says.
    """
    if not (hasattr(graph, "edges") and hasattr(graph, "nodes")):
        graph = list(graph)  # an iterator is read once
    vertices, edges = _edges_of(graph, p)
    if p is None and hasattr(graph, "edges"):
        merged = [(u, v) for u, v, data in graph.edges(data=True)
                  if "p" not in data and "q" not in data and data.get("links", 1) != 1]
        if merged:
            import warnings

            which = ("the edge %r-%r stands" % merged[0] if len(merged) == 1 else
                     "%d edges (the first %r-%r) stand" % ((len(merged),) + merged[0]))
            warnings.warn("%s: %s for parallel links, written as one link each; give p to write "
                          "what the links give together" % (_os.path.basename(str(path)), which),
                          stacklevel=2)
    names = [str(v) for v in vertices]
    if names == [str(i + 1) for i in range(len(vertices))]:
        names = []
    n, numbered, _ = _numbered(graph, p, failures=True)
    text = _core.write_graph(n, names, numbered, _format_of(path, format), p_attribute)
    _core.write_file(_os.fspath(path), text)
