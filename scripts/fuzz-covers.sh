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
coverage() { LC_ALL=C "$target" -runs=0 -print_coverage=1 "$empty" 2>&1; }
instrumented=$(coverage | sed -n 's/^\(UN\)\{0,1\}COVERED_FUNC: .* \([^ ]*\):[0-9]*$/\2/p' | sort -u)
if [ -z "$instrumented" ]; then
  # libFuzzer names a function only through the sanitizers' symbolizer: without one it lists none
  # at all, as if nothing were instrumented. At verbosity 2 the runtime says which one it uses;
  # Debian's names llvm-symbolizer-14 even when that is missing, then warns that it cannot run it.
  diagnosis=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verbosity=2" coverage)
  if ! grep -qE '^==[0-9]+==Using ' <<< "$diagnosis" ||
    grep -qE '^==[0-9]+==WARNING: .*symbolizer' <<< "$diagnosis"; then
    echo "$(basename "$target"): no symbolizer found, so libFuzzer names no function:" \
      "llvm-symbolizer is missing (Debian package llvm, which scripts/install-deps.sh installs)" >&2
    exit 1
  fi
  echo "$(basename "$target"): libFuzzer listed no instrumented function" >&2
  exit 1
fi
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
