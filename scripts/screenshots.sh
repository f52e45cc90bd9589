#!/usr/bin/env bash
# Renders both dialogs under Wine in a virtual desktop (so that Wine draws the captions) and
# writes docs/settings-dialog.png and docs/color-picker.png. Needs a built windows preset.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
export WAKUSEN_WINEPREFIX="$PWD/build/wineprefix-screenshots"
trap 'scripts/wine-down.sh; stop_xvfbs' EXIT
start_xvfb 24
scripts/wine-up.sh
source scripts/wine-env.sh

work="$(mktemp -d)"
# A blue line, insets 12 and 8, thickness 3: the dialog shows a coloured swatch.
printf '\x30\0\0\0\x60\0\0\0\xe0\0\0\0\x0c\0\0\0\x08\0\0\0\x03\0\0\0' > "$work/vk_sarno.dat"
size=560x420
"$WINE" explorer "/desktop=wakusen,$size" build/windows/bin/wakusen-host.exe options \
  --data-folder "$work" </dev/null >/dev/null 2>&1 &
desktop=""
for _ in $(seq 100); do
  desktop="$(xdotool search --name 'wakusen' 2>/dev/null | head -1)" && [ -n "$desktop" ] && break
  sleep 0.1
done
[ -n "$desktop" ] || { echo "screenshots: the virtual desktop did not appear" >&2; exit 1; }
sleep 2
mkdir -p docs
/usr/bin/import -window root -crop "$size+0+0" +repage docs/settings-dialog.png
# "他の色(&O)..." by its mnemonic opens the picker over the settings dialog.
xdotool windowfocus "$desktop"
xdotool key alt+o
sleep 2
/usr/bin/import -window root -crop "$size+0+0" +repage docs/color-picker.png
xdotool key Escape
sleep 0.5
xdotool key Escape
rm -rf "$work"
echo "screenshots: wrote docs/settings-dialog.png and docs/color-picker.png"
