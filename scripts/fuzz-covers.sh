#!/usr/bin/env bash
# Checks that a fuzz target's code under test carries the fuzzer's coverage: a library built
# without it links and runs, but the fuzzer is blind to its branches.
#   scripts/fuzz-covers.sh FUZZ_TARGET LIBRARY:SOURCE[:SOURCE...]...
# Each library passes when a function of one of its sources is among the target's instrumented
# functions (covered or not), as libFuzzer lists them.
set -euo pipefail
target="$1"
shift
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
instrumented=$(LC_ALL=C "$target" -runs=0 -print_coverage=1 "$empty" 2>&1 |
  sed -n 's/^\(UN\)\{0,1\}COVERED_FUNC: .* \([^ ]*\):[0-9]*$/\2/p' | sort -u)
[ -n "$instrumented" ] || { echo "$target: libFuzzer listed no instrumented function" >&2; exit 1; }
status=0
for library in "$@"; do
  IFS=: read -r -a sources <<< "$library"
  name="${sources[0]}"
  found=no
  for source in "${sources[@]:1}"; do
    grep -qxF "$source" <<< "$instrumented" && found=yes && break
  done
  if [ "$found" = no ]; then
    echo "$(basename "$target"): no function of $name (${sources[*]:1}) carries the fuzzer's coverage" >&2
    status=1
  fi
done
exit "$status"
