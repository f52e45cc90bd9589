# Sourced by the benchmarks of wakusen-host under Wine, from the repository's folder ($root):
# a Wine prefix of their own unless one is given (stopping it at the end stops nobody else's),
# an Xvfb unless $DISPLAY is set, and the timing helpers.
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
