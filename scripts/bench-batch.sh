#!/usr/bin/env bash
# Times `wakusen-host apply IN... --out-dir DIR` on a batch of FILES photo-like PNGs (default
# 100 of 2 megapixels) with --jobs 1 and with --jobs JOBS (default: nproc), in turn, RUNS times
# each (default 3), and prints the medians and their ratio. Fails unless both write the same bytes.
#   scripts/bench-batch.sh [RUNS]     BENCH_FILES, BENCH_WIDTH, BENCH_HEIGHT, BENCH_JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
runs="${1:-3}"
files="${BENCH_FILES:-100}"
width="${BENCH_WIDTH:-1732}"
height="${BENCH_HEIGHT:-1155}"
jobs="${BENCH_JOBS:-$(nproc)}"

source scripts/bench-wine.sh
build_for_bench wakusen wakusen-host
host="$root/build/windows/bin/wakusen-host.exe"

work="$root/build/bench-batch"
in="$work/in-${files}x${width}x${height}"
write_bench_settings "$work/data"
if [ ! -d "$in" ]; then
  echo "== generating $files files of $width x $height"
  mkdir -p "$in.tmp"
  # Four smooth pictures, as photographs are, each copied to a quarter of the batch.
  for k in 0 1 2 3; do
    "$IM/convert" -size $((width / 8))x$((height / 8)) -seed "$((k + 3))" plasma:fractal -blur 0x1 \
      -resize "${width}x${height}!" -depth 8 "PNG24:$in.tmp/seed$k.png"
  done
  for ((i = 0; i < files; ++i)); do cp "$in.tmp/seed$((i % 4)).png" "$in.tmp/photo$i.png"; done
  rm "$in.tmp"/seed*.png
  mv "$in.tmp" "$in"
fi

batch() {  # JOBS OUT
  rm -rf "$2"
  "$root/scripts/wine-run.sh" "$host" apply "$in/*.png" --out-dir "$2" --jobs "$1" --quiet --data-folder "$work/data"
}

one() { batch 1 "$work/out-1"; }
many() { batch "$jobs" "$work/out-n"; }
time_in_rounds "$runs" one many
diff -r "$work/out-1" "$work/out-n" >/dev/null || { echo "bench-batch: the outputs differ" >&2; exit 1; }

echo
echo "wakusen-host apply, $files PNGs of $width x $height, $runs runs each, $(nproc) cores (nproc)"
row "--jobs 1" one
row "--jobs $jobs" many
awk -v a="${med[one]}" -v b="${med[many]}" -v n="$(nproc)" \
  'BEGIN { printf "  speed-up: %.2f x, that is %.2f x the processor count (goal: 0.6)\n", a / b, a / b / n }'
