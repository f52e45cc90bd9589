# Sourced by the end-to-end scripts after `set -euo pipefail`, with wakusen-host.exe as "$1": run
# (the host under Wine), IM (the real ImageMagick), ImageMagick's reference frames, a working folder
# removed at the end, fail (counts and says) and finish (the verdict).
host="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
run() { "$here/../../scripts/wine-run.sh" "$host" "$@"; }
source "$here/../../scripts/reference-frame.sh"
IM=/usr/bin
export LC_ALL=C
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {  # NAME
  if [ "$failures" -ne 0 ]; then
    echo "$1: $failures failures" >&2
    exit 1
  fi
  echo "$1: all passed"
}
