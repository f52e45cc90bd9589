#!/usr/bin/env bash
# The coverage check of scripts/fuzz-covers.sh on a fuzz target and its own harness source: it
# passes with the symbolizer, and without one it names the symbolizer as what is missing rather
# than blaming the build. The runtime is sent to a symbolizer that is not there, which is what
# it meets on a machine without llvm-symbolizer.
#   scripts/fuzz-covers-test.sh FUZZ_TARGET HARNESS_SOURCE
set -uo pipefail
check="$(dirname "$0")/fuzz-covers.sh"
target="$1" harness="$2"
failures=0

if ! output=$(bash "$check" "$target" "harness:$harness" 2>&1); then
  echo "FAIL: with the symbolizer, the harness $harness is not found covered: $output" >&2
  failures=$((failures + 1))
fi

missing="$(mktemp -d)/llvm-symbolizer"
if output=$(ASAN_OPTIONS=external_symbolizer_path="$missing" bash "$check" "$target" "harness:$harness" 2>&1); then
  echo "FAIL: without a symbolizer the check passed" >&2
  failures=$((failures + 1))
elif ! grep -q 'no symbolizer found.*llvm-symbolizer is missing' <<< "$output"; then
  echo "FAIL: without a symbolizer the check said: $output" >&2
  failures=$((failures + 1))
fi
rmdir "$(dirname "$missing")"
exit "$failures"
