#!/usr/bin/env bash
# Hostile TIFFs held to their bounds of processor time and memory through the native reader: a
# bomb by claimed size refused, page chains that loop (each page read once, the loop said) or are
# cut short (the pages before the cut), and 3000 pages sharing one 40 KB profile read within
# 100 MB, which a copy of it a page (120 MB) would pass. A larger shared value costs libtiff a
# fresh allocation at each directory it reads: 200 KB cost 2.7 ms a page of page faults here, the
# reader's own work none.
#   tiff_hostile_check.sh TIFF_TOOL
set -euo pipefail
export LC_ALL=C
tool="$(realpath "$1")"
suite="$("$(dirname "$0")/../../scripts/test-suites.sh")/tiff-images"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

python3 - <<'PY'
import struct
def tiff(pages, shared=b'', w=1, h=1, pixels=b'\x80'):
    # Little-endian pages of w x h grey, each with the same pixels and, when given, one value
    # (tag 34675) that all of them point at.
    body = bytearray(b'II*\0\0\0\0\0')
    pix_at = len(body); body += pixels
    shared_at = len(body); body += shared
    if len(body) % 2: body += b'\0'
    offsets = []
    for p in range(pages):
        entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                   (273, 4, 1, pix_at), (278, 4, 1, h), (279, 4, 1, len(pixels))]
        if shared: entries.append((34675, 7, len(shared), shared_at))
        offsets.append(len(body))
        body += struct.pack('<H', len(entries))
        for tag, kind, count, value in entries:
            body += struct.pack('<HHI', tag, kind, count) + (struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value))
        body += b'\0\0\0\0'
    for a, b in zip(offsets, offsets[1:]):
        struct.pack_into('<I', body, a + 2 + 12 * struct.unpack_from('<H', body, a)[0], b)
    struct.pack_into('<I', body, 4, offsets[0])
    return bytes(body), offsets
open('bomb.tif', 'wb').write(tiff(1, w=60000, h=60000, pixels=b'\x80' * 64)[0])
shared, _ = tiff(3000, shared=bytes(range(256)) * 160)
open('shared.tif', 'wb').write(shared)
three, offsets = tiff(3, pixels=b'\x10')
open('cut.tif', 'wb').write(three[:offsets[2] + 20])
PY
# bound SECONDS MB NAME WANT ARGS...: the tool's first line, the processor time it took (user and
# system: a loaded machine stretches the clock's time, hardly this) and its peak memory
bound() {
  local seconds=$1 mb=$2 name=$3 want=$4
  shift 4
  local line peak cpu
  # Counted from just before the run: a python3 started through a version manager's shim comes
  # with the shim's own children's time already counted.
  line="$(python3 -c 'import resource, subprocess, sys
def spent(): u = resource.getrusage(resource.RUSAGE_CHILDREN); return u.ru_utime + u.ru_stime
before = spent()
r = subprocess.run(sys.argv[1:], capture_output=True, text=True, timeout=600)
print((r.stdout.splitlines() or [""])[0], int((spent() - before) * 1000), resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)' "$tool" "$@")"
  peak=${line##* }
  line=${line% *}
  cpu=${line##* }
  line=${line% *}
  [[ "$line" == $want* ]] || fail "$name: '$line', not '$want'"
  [ "$cpu" -le $((seconds * 1000)) ] || fail "$name: $cpu ms of the processor"
  [ "$peak" -le "$mb" ] || fail "$name: $peak MB"
}
# ASan holds freed memory back for a while; a small quarantine keeps the peak what the code takes.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1"
bound 1 100 "bomb" "refused beyond-file" read bomb.tif
bound 2 100 "loop to itself" "loops back to page 1" read "$suite/test_ifd_loop_to_self.tif"
bound 2 100 "loop to the first" "loops back to page 1" read "$suite/test_ifd_loop_to_first.tif"
bound 2 100 "cut short" "loss pages: page 3 and any after it" read cut.tif
bound 10 100 "3000 pages sharing a profile" "pages 3000" read shared.tif

[ "$failures" -eq 0 ] && echo "tiff hostile: all checks passed"
exit "$failures"
