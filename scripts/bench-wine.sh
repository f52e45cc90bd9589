# Sourced by the benchmarks of wakusen-host under Wine, from the repository's folder ($root): what
# is missing installed, a Wine prefix of their own unless one is given (stopping it at the end
# stops nobody else's), an Xvfb unless $DISPLAY is set; the build, the frame they time, and the
# timing helpers.
scripts/install-deps.sh
IM=/usr/bin  # the real ImageMagick; another convert may come first on PATH
own_prefix=false
if [ -z "${WAKUSEN_WINEPREFIX:-}" ]; then
  export WAKUSEN_WINEPREFIX="$root/build/wineprefix-bench"
  own_prefix=true
fi
source scripts/xvfb.sh
cleanup() {
  if $own_prefix; then "$root/scripts/wine-down.sh"; fi
  stop_xvfbs
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb 24 >/dev/null
scripts/wine-up.sh

# The wall-clock seconds a command takes, its output dropped.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}
median() {
  printf '%s\n' "$@" | LC_ALL=C sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The windows preset's TARGETS built.
build_for_bench() {  # TARGET...
  echo "== building $*"
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target "$@" >/dev/null
}

# The frame that every benchmark draws: colour 200/30/90, insets 40 and 30, thickness 32; as x,
# y and t, and as the settings file in DIR.
x=40 y=30 t=32
write_bench_settings() {  # DIR
  mkdir -p "$1"
  printf '\xc8\0\0\0\x1e\0\0\0\x5a\0\0\0\x28\0\0\0\x1e\0\0\0\x20\0\0\0' > "$1/vk_sarno.dat"
}

# Runs each named command once to warm up (Wine's start-up, the file cache), then RUNS rounds of
# all of them, each round in another order, so that no one always follows the same neighbour.
# The seconds of each go into times[NAME] and their median into med[NAME].
declare -A times med
time_in_rounds() {  # RUNS NAME...
  local runs="$1" round k name s line
  shift
  echo "== warming up (Wine's start-up, the file cache)"
  for name in "$@"; do "$name" >/dev/null; done
  for ((round = 0; round < runs; ++round)); do
    line="round $((round + 1))/$runs:"
    for ((k = 0; k < $#; ++k)); do
      name="${@:((round + k) % $# + 1):1}"
      s="$(seconds "$name")"
      times[$name]+="$s "
      line+=" $name $s s"
    done
    echo "$line"
  done
  for name in "$@"; do
    # shellcheck disable=SC2086
    med[$name]="$(median ${times[$name]})"
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# One line of the table: the label, the median and the runs of NAME.
row() { printf '  %-32s %8s s   runs: %s\n' "$1" "${med[$2]}" "${times[$2]}"; }
