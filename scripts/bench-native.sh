#!/usr/bin/env bash
# The native benchmarks of the portable core, optimised and without sanitizers, each hot path
# beside its floor. The repetitions (BENCH_REPETITIONS, default 10) run in random interleaving,
# so that a busy machine slows a hot path and its floor alike; the medians are printed, with
# the spread (cv) of each. Further arguments go to the benchmark program, e.g.
#   scripts/bench-native.sh --benchmark_filter=pack_line
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target bench >/dev/null
echo "wakusen-bench on $(nproc) cores (nproc); times per iteration, s/px and s/call per item"
build/native/bin/wakusen-bench --benchmark_repetitions="${BENCH_REPETITIONS:-10}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 "$@" | grep -v -E '_(mean|stddev) '
