# Sourced: start_xvfb DEPTH starts Xvfb on a free display and exports DISPLAY; stop_xvfbs ends them.
XVFB_PIDS=()
start_xvfb() {
  local depth="$1" n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "1024x768x$depth" -nolisten tcp </dev/null >/dev/null 2>&1 &
  XVFB_PIDS+=($!)
  for _ in $(seq 100); do
    xdpyinfo -display ":$n" >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdpyinfo -display ":$n" >/dev/null 2>&1 || { echo "Xvfb :$n did not start" >&2; return 1; }
  export DISPLAY=":$n"
  echo "xvfb: display :$n at depth $depth"
}
stop_xvfbs() {
  for pid in "${XVFB_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  XVFB_PIDS=()
}
