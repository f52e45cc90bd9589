# Sourced: start_xvfb DEPTH starts Xvfb on a display of its own choosing, checks it and exports
# DISPLAY; check_xvfb PID DISPLAY DEPTH refuses a display that is not that live Xvfb at that
# depth; check_display_depth DISPLAY DEPTH checks the depth alone; stop_xvfbs ends them.
XVFB_PIDS=()

# The root window's depth of the display's default screen, or nothing when it does not answer.
display_depth() {
  LC_ALL=C xdpyinfo -display "$1" 2>/dev/null | awk '
    /^default screen number:/ { wanted = $4 }
    /^screen #/ { screen = $2; gsub(/[#:]/, "", screen) }
    /^  depth of root window:/ && screen == wanted { print $5; exit }'
}

check_display_depth() {
  local display="$1" depth="$2" found
  found="$(display_depth "$display")"
  if [ "$found" != "$depth" ]; then
    echo "display $display has depth ${found:-none}, not $depth" >&2
    return 1
  fi
}

# An Xvfb that refused its screen has exited (a zombie until waited for counts as gone).
xvfb_alive() {
  local state
  state="$(LC_ALL=C ps -o stat= -o comm= -p "$1" 2>/dev/null)" || return 1
  case "$state" in
    Z*) return 1 ;;
    *Xvfb) return 0 ;;
    *) return 1 ;;
  esac
}

check_xvfb() {
  local pid="$1" display="$2" depth="$3"
  if ! xvfb_alive "$pid"; then
    echo "Xvfb $pid for $display is not running" >&2
    return 1
  fi
  check_display_depth "$display" "$depth"
}

start_xvfb() {
  local depth="$1" numberFile pid number=""
  numberFile="$(mktemp)"
  # Xvfb takes the first free display itself and writes its number once it accepts clients, so
  # runs side by side cannot take the same one.
  Xvfb -displayfd 3 -screen 0 "1024x768x$depth" -nolisten tcp 3>"$numberFile" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    number="$(cat "$numberFile")"
    [ -n "$number" ] || ! xvfb_alive "$pid" && break
    sleep 0.1
  done
  rm -f "$numberFile"
  if [ -z "$number" ] || ! check_xvfb "$pid" ":$number" "$depth"; then
    echo "Xvfb at depth $depth did not start" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  XVFB_PIDS+=("$pid")
  export DISPLAY=":$number"
  echo "xvfb: display :$number at depth $depth"
}

stop_xvfbs() {
  local pid
  for pid in "${XVFB_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  XVFB_PIDS=()
}
