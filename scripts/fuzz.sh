#!/usr/bin/env bash
# Runs every fuzz target of the native build for the given seconds each (default 20); fails on
# any finding. A longer run: scripts/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
list=build/native/fuzz-targets.txt
[ -f "$list" ] || { echo "fuzz: build the native preset first" >&2; exit 1; }
while read -r target; do
  [ -n "$target" ] || continue
  corpus="build/native/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for $seconds s"
  "build/native/bin/$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" \
    > "build/native/$target.log" 2>&1 || { tail -40 "build/native/$target.log"; exit 1; }
done < "$list"
