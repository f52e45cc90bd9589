#!/usr/bin/env bash
# Runs every fuzz target of the native build for the given seconds each (default 20); fails on
# any finding, sanitizer reports included. Inputs that once found a fault live in
# */fuzz/seeds/TARGET and are run first. A longer run: scripts/fuzz.sh 3600; some targets only:
#   scripts/fuzz.sh 60 border_runs_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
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
  echo "fuzz: $target for $seconds s"
  "build/native/bin/$target" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix=build/native/ "$corpus" "${seeds[@]}" \
    > "build/native/$target.log" 2>&1 || { tail -40 "build/native/$target.log"; exit 1; }
done
