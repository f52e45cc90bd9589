# Sourced by the end-to-end scripts after `set -euo pipefail`, with wakusen-host.exe as "$1": run
# (the host under Wine), IM (the real ImageMagick), ImageMagick's reference frames, a working folder
# removed at the end, fail (counts and says), finish (the verdict) and a PNG's chunks by type.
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

# The data of a PNG's chunks of a type (eXIf, sBIT, ...), one after another: this ImageMagick
# does not read some of them (eXIf) at all.
png_chunk_bytes() {  # FILE TYPE
  python3 - "$1" "$2" <<'EOF'
import struct, sys
d, at = open(sys.argv[1], 'rb').read(), 8
while at + 8 <= len(d):
    n = struct.unpack('>I', d[at:at + 4])[0]
    if d[at + 4:at + 8] == sys.argv[2].encode(): sys.stdout.buffer.write(d[at + 8:at + 8 + n])
    at += 12 + n
EOF
}
# The same as hex.
png_chunk() { png_chunk_bytes "$1" "$2" | od -An -v -tx1 | tr -d ' \n'; }
