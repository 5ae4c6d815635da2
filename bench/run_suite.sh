#!/usr/bin/env bash
# Runs every benchmark on its own, each with a time limit, and prints one line per case:
#   name  time(ms)  splits  result    (or TIMEOUT)
# Usage: bench/run_suite.sh [build dir] [seconds per case]   (RELIABILITY_BENCH_ALL_PLAIN=1 to
# try the plain factoring on every case)
set -uo pipefail
build=${1:-build}
limit=${2:-75}
bin="$build/bench/reliability_bench"
for name in $("$bin" --benchmark_list_tests); do
  out=$(timeout "$limit" "$bin" --benchmark_filter="^${name}\$" --benchmark_min_time=0.05 \
        --benchmark_format=csv 2>/dev/null | grep "^\"${name}\"")
  if [ -z "$out" ]; then
    printf '%-34s TIMEOUT (>%ss)\n' "$name" "$limit"
  else
    # csv: name,iterations,real_time,cpu_time,time_unit,...,counters
    echo "$out" | awk -F, -v n="$name" '{printf "%-34s %12.4f %s  splits %s  result %s\n", n, $3, $5, $12, $11}'
  fi
done
