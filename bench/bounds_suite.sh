#!/usr/bin/env bash
# The suite's cases beyond exact reach, through the tool: guaranteed bounds after a time limit,
# and the estimate of Q to 1 % at p = 0.9 and p = 0.999. One line per case and measure.
# Usage: bench/bounds_suite.sh [build dir] [seconds of the exact run before its bounds]
# BOUNDS_ONLY=1 leaves the estimates out.
set -uo pipefail
build=${1:-build}
limit=${2:-60}
cli="$build/cli/reliability-cli"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The suite's graphs: the 7x7 grid corner to corner, the generated 50/85 and 50/100 (seed 1).
for r in $(seq 0 6); do for c in $(seq 0 6); do
  v=$((r * 7 + c + 1))
  [ "$c" -lt 6 ] && echo "$v $((v + 1))"
  [ "$r" -lt 6 ] && echo "$v $((v + 7))"
done; done > "$dir/grid7x7.txt"
for m in 85 100; do "$cli" generate --n 50 --m "$m" --seed 1 --output "$dir/gen50x$m.txt"; done
cases() {
  for d in $(seq 20 2 38); do echo "grid7x7 49 $d"; done
  for d in $(seq 13 20); do echo "gen50x85 50 $d"; done
  for d in $(seq 9 19); do echo "gen50x100 50 $d"; done
}
printf '%-16s %-30s %-9s %-30s %s\n' case "bounds (p = 0.9)" "gap/(1-L)" \
  "estimate of Q (p = 0.9)" "estimate of Q (p = 0.999)"
cases | while read -r name t d; do
  bounds=$("$cli" --edges "$dir/$name.txt" --p 0.9 --s 1 --t "$t" --d "$d" \
           --time-limit "$limit" --json 2>/dev/null)
  est=""
  [ -n "${BOUNDS_ONLY:-}" ] || for p in 0.9 0.999; do
    e=$("$cli" --edges "$dir/$name.txt" --p "$p" --s 1 --t "$t" --d "$d" --estimate \
        --rel-error 0.01 --time-limit 60 --json 2>/dev/null)
    est="$est $(echo "$e" | /usr/bin/python3 -c 'import json,sys; o=json.load(sys.stdin)
lo,hi=o["unreliability_interval"]
print("%.4e +-%.2f%% %.1fs" % (o["unreliability_estimate"], 50*(hi-lo)/o["unreliability_estimate"], o["estimate_seconds"]))')"
  done
  echo "$bounds" | /usr/bin/python3 -c '
import json, sys
o = json.loads(sys.stdin.read())
name, est = sys.argv[1], sys.argv[2]
if o.get("exact", True):
    print("%-16s exact %.12f in %.1fs %s" % (name, o["reliability"], o["seconds"], est))
else:
    gap = (o["upper"] - o["lower"]) / (1 - o["lower"])
    print("%-16s [%.12f, %.12f]  %.3g  %s" % (name, o["lower"], o["upper"], gap, est))
' "${name}_D$d" "$est"
done
