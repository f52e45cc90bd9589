# Sourced by the host's end-to-end tests: a scratch folder to work in, removed at the end, the
# real ImageMagick, the reference frame, and fail, which counts a failure and carries on.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
IM=/usr/bin  # another convert may come first on PATH
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/reference-frame.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Same pixels, as ImageMagick counts them.
same_pixels() { [ "$(LC_ALL=C "$IM/compare" -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
