#!/usr/bin/env bash
# Runs every benchmark on its own, each with a time limit, and prints one line per case:
#   name  time  splits  result  peak resident memory    (or TIMEOUT)
# Usage: bench/run_suite.sh [build dir] [seconds per case] [name regex]
# (RELIABILITY_BENCH_ALL_PLAIN=1 to try the plain factoring on every case)
set -uo pipefail
build=${1:-build}
limit=${2:-75}
pattern=${3:-.}
bin="$build/bench/reliability_bench"
rss=$(mktemp)
trap 'rm -f "$rss"' EXIT
for name in $("$bin" --benchmark_list_tests | grep -E -- "$pattern"); do
  csv=$(timeout "$limit" "$bin" --benchmark_filter="^${name}\$" --benchmark_min_time=0.05 \
        --benchmark_format=csv 2>/dev/null)
  out=$(echo "$csv" | grep "^\"${name}\"")
  if [ -z "$out" ]; then
    printf '%-34s TIMEOUT (>%ss)\n' "$name" "$limit"
  else
    # csv: name,iterations,real_time,cpu_time,time_unit,...,counters
    # peak memory of the whole process, from a second, timed run of the same case
    /usr/bin/time -f '%M' -o "$rss" timeout "$limit" "$bin" --benchmark_filter="^${name}\$" \
      --benchmark_min_time=0 >/dev/null 2>&1
    peak=$(tail -1 "$rss")
    # the counters by their header names: each benchmark reports its own set
    echo "$csv" | awk -F, -v n="$name" -v peak="$peak" '
      /^name,/ { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); col[$i] = i }; next }
      $1 == "\"" n "\"" {
        printf "%-34s %12.4f %s  splits %s  result %s  rss %.0f MB\n", n, $col["real_time"],
               $col["time_unit"], ("splits" in col) ? $col["splits"] : "-",
               ("result" in col) ? $col["result"] : "-", peak / 1024 }'
  fi
done
