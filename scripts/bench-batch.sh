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
IM=/usr/bin

scripts/install-deps.sh

source scripts/bench-wine.sh

echo "== building wakusen.dll and wakusen-host.exe"
cmake --preset windows >/dev/null
cmake --build --preset windows --target wakusen wakusen-host >/dev/null
host="$root/build/windows/bin/wakusen-host.exe"

work="$root/build/bench-batch"
in="$work/in-${files}x${width}x${height}"
mkdir -p "$work/data"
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
printf '\xc8\0\0\0\x1e\0\0\0\x5a\0\0\0\x28\0\0\0\x1e\0\0\0\x20\0\0\0' > "$work/data/vk_sarno.dat"

batch() {  # JOBS OUT
  rm -rf "$2"
  "$root/scripts/wine-run.sh" "$host" apply "$in/*.png" --out-dir "$2" --jobs "$1" --quiet --data-folder "$work/data"
}

one=() many=()
for ((round = 0; round < runs; ++round)); do
  # Each round in the other order, so that neither always runs on a warmer machine.
  if ((round % 2 == 0)); then
    a="$(seconds batch 1 "$work/out-1")"; b="$(seconds batch "$jobs" "$work/out-n")"
  else
    b="$(seconds batch "$jobs" "$work/out-n")"; a="$(seconds batch 1 "$work/out-1")"
  fi
  one+=("$a") many+=("$b")
  echo "round $((round + 1))/$runs: --jobs 1 $a s, --jobs $jobs $b s"
done
diff -r "$work/out-1" "$work/out-n" >/dev/null || { echo "bench-batch: the outputs differ" >&2; exit 1; }

m1="$(median "${one[@]}")" mn="$(median "${many[@]}")"
echo
echo "wakusen-host apply, $files PNGs of $width x $height, $runs runs each, $(nproc) cores (nproc)"
printf '  %-14s %8s s   runs: %s\n' "--jobs 1" "$m1" "${one[*]}" "--jobs $jobs" "$mn" "${many[*]}"
awk -v a="$m1" -v b="$mn" -v n="$(nproc)" \
  'BEGIN { printf "  speed-up: %.2f x, that is %.2f x the processor count (goal: 0.6)\n", a / b, a / b / n }'
