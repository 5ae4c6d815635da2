#!/usr/bin/env python3
"""Several terminals spread over real backbones, through the tool.

For each network: the two ends of a diameter, then each time the vertex farthest from those
chosen, for 3, 5 and 8 terminals; D the largest distance between two of them, and 2 beyond. Runs
`reliability-cli --terminals ... --json` at p = 0.9 on one core and prints the seconds, or '>'
the time limit when the tool stopped with bounds.

    bench/spread_terminals.py build/cli/reliability-cli ../shared/data [limit] [network ...]
"""

import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
from collections import deque

NETWORKS = ["Abilene", "Internet2", "Geant2012", "Garr201201", "UsCarrier", "Cogentco",
            "Interoute", "germany50"]


def graph_file(data, name):
    for ext in (".graphml", ".xml"):
        path = os.path.join(data, name + ext)
        if os.path.exists(path):
            return path
    raise FileNotFoundError(name)


def adjacency(path):
    """Vertices numbered 1.. in the file's order, as the tool numbers them."""
    root = ET.parse(path).getroot()
    local = lambda tag: tag.rsplit("}", 1)[-1]
    ids, edges = {}, []
    if path.endswith(".graphml"):
        for el in root.iter():
            if local(el.tag) == "node":
                ids[el.get("id")] = len(ids) + 1
        for el in root.iter():
            if local(el.tag) == "edge":
                edges.append((el.get("source"), el.get("target")))
    else:  # SNDlib XML
        for el in root.iter():
            if local(el.tag) == "node":
                ids[el.get("id")] = len(ids) + 1
        for el in root.iter():
            if local(el.tag) == "link":
                ends = {local(c.tag): c.text for c in el}
                edges.append((ends["source"], ends["target"]))
    adj = {v: set() for v in ids.values()}
    for a, b in edges:
        if a != b:
            adj[ids[a]].add(ids[b])
            adj[ids[b]].add(ids[a])
    return adj


def distances(adj, s):
    dist = {s: 0}
    queue = deque([s])
    while queue:
        x = queue.popleft()
        for y in adj[x]:
            if y not in dist:
                dist[y] = dist[x] + 1
                queue.append(y)
    return dist


def spread(adj, count):
    far = {v: distances(adj, v) for v in adj}
    a, b = max(((u, v) for u in adj for v in far[u]), key=lambda uv: (far[uv[0]][uv[1]], -uv[0], -uv[1]))
    chosen = [a, b]
    while len(chosen) < count:
        best = max((v for v in far[a] if v not in chosen),
                   key=lambda v: (min(far[c][v] for c in chosen), -v))
        chosen.append(best)
    farthest = max(far[x][y] for x in chosen for y in chosen)
    return chosen, farthest


def run(cli, path, terminals, d, limit):
    cmd = ["taskset", "-c", os.environ.get("CORE", "0"), cli, "--graph", path, "--p", "0.9",
           "--terminals", ",".join(map(str, terminals)), "--d", str(d), "--json",
           "--time-limit", str(limit)]
    out = subprocess.run(cmd, capture_output=True, text=True)
    if out.returncode == 6:
        return f"> {limit:g} s"
    if out.returncode != 0:
        return "error: " + out.stderr.strip()
    result = json.loads(out.stdout)
    return f"{result['seconds']:.3g} s, R {result['reliability']:.10f}"


def main():
    cli, data = sys.argv[1], sys.argv[2]
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 30
    names = sys.argv[4:] or NETWORKS
    for name in names:
        path = graph_file(data, name)
        adj = adjacency(path)
        for count in (3, 5, 8):
            terminals, farthest = spread(adj, count)
            for d in (farthest, farthest + 2):
                print(f"{name} K={count} {terminals} D={d}: {run(cli, path, terminals, d, limit)}",
                      flush=True)


if __name__ == "__main__":
    main()
