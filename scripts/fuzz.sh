#!/usr/bin/env bash
# Runs every fuzz target of the native build for the given seconds each (default 20); fails on
# any finding, sanitizer reports included. Inputs that once found a fault live in
# */fuzz/seeds/TARGET and are run first. A longer run: scripts/fuzz.sh 3600; some targets only:
#   scripts/fuzz.sh 60 border_runs_fuzz
# By executions instead (not run by CI: at a few hundred a second a slow target takes hours):
#   scripts/fuzz.sh --runs 10000000 [TARGET...]     each target at least that many inputs, on
#   FUZZ_WORKERS processes side by side (default 4); prints each target's executions, summed
#   from its workers' own counts.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
runs=0
if [ "${1:-}" = --runs ]; then
  runs="${2:?fuzz: --runs takes a count}"
  shift 2
  seconds=0
else
  seconds="${1:-20}"
  shift || true
fi
workers="${FUZZ_WORKERS:-4}"
list=build/native/fuzz-targets.txt
[ -f "$list" ] || { echo "fuzz: build the native preset first" >&2; exit 1; }
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(grep . "$list" || true)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: the build has no fuzz targets (they need clang and WAKUSEN_SANITIZE)" >&2; exit 1; }
# The targets are built not to recover; these make sure that no setting in the caller's
# environment turns a report back into a warning.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"
for target in "${targets[@]}"; do
  [ -n "$target" ] || continue
  corpus="build/native/fuzz-corpus/$target"
  mkdir -p "$corpus"
  seeds=(*/fuzz/seeds/"$target")
  [ -d "${seeds[0]}" ] || seeds=()
  if [ "$runs" -eq 0 ]; then
    echo "fuzz: $target for $seconds s"
    "build/native/bin/$target" -max_total_time="$seconds" -print_final_stats=0 \
      -artifact_prefix=build/native/ "$corpus" "${seeds[@]}" \
      > "build/native/$target.log" 2>&1 || { tail -40 "build/native/$target.log"; exit 1; }
    continue
  fi
  # Workers side by side over one corpus, each its share of the runs; each prints its own count.
  logs="build/native/fuzz-runs/$target"
  rm -rf "$logs"
  mkdir -p "$logs"
  start=$(date +%s)
  pids=()
  for ((w = 0; w < workers; w++)); do
    "build/native/bin/$target" -runs=$(((runs + workers - 1) / workers)) -print_final_stats=1 \
      -artifact_prefix=build/native/ "$corpus" "${seeds[@]}" > "$logs/$w.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs"/*.log | awk '{ s += $1 } END { print s + 0 }')
  echo "fuzz: $target $done_runs executions in $(($(date +%s) - start)) s"
  if [ "$failed" -ne 0 ] || [ "$done_runs" -lt "$runs" ]; then
    for log in "$logs"/*.log; do grep -q "ERROR\|deadly\|check at" "$log" && tail -40 "$log"; done
    echo "fuzz: $target failed or ran fewer than $runs inputs" >&2
    exit 1
  fi
done
