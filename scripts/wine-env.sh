# Sourced: the environment of every Wine run of this project (private prefix, Japanese locale).
WAKUSEN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WAKUSEN_WINEPREFIX:-$WAKUSEN_ROOT/build/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts; a crash ends the program instead of waiting in the debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
# The 64-bit loader itself: Debian's `wine` wrapper complains about the missing 32-bit half.
if [ -x /usr/lib/wine/wine64 ]; then WINE=/usr/lib/wine/wine64; else WINE="$(command -v wine64 || command -v wine)"; fi
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
