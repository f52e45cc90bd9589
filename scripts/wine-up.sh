#!/usr/bin/env bash
# Makes the project's Wine prefix ready and keeps one wineserver with its services running.
# Without the persistent server, services started on demand inherit the caller's pipes: CTest
# then crawls or hangs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
if [ -z "${DISPLAY:-}" ]; then
  echo "wine-up: no DISPLAY; start Xvfb first (test.sh does)" >&2
  exit 1
fi
mkdir -p "$WINEPREFIX"
setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/.wakusen-ready" ]; then
  echo "wine-up: creating the Wine prefix $WINEPREFIX"
  "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
  # Without a window manager, Wine waits for one at every dialog's end unless windows are unmanaged.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  touch "$WINEPREFIX/.wakusen-ready"
fi
# Wine draws the caption buttons' glyphs with Marlett, found only in the prefix's Fonts folder;
# without it the close box shows "r".
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ -d "$fonts" ] && [ ! -f "$fonts/marlett.ttf" ]; then
  cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true

holder="$WINEPREFIX/wine-desktop-holder.exe"
source_file="$WAKUSEN_ROOT/scripts/wine-desktop-holder.c"
if [ ! -f "$holder" ] || [ "$source_file" -nt "$holder" ]; then
  x86_64-w64-mingw32-gcc -O1 -mwindows -o "$holder" "$source_file"
fi
pid_file="$WINEPREFIX/wine-desktop-holder.pid"
if ! { [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; }; then
  setsid "$WINE" "$holder" </dev/null >/dev/null 2>&1 &
  echo $! > "$pid_file"
fi
