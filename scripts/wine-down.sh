#!/usr/bin/env bash
# Stops the project's wineserver (and with it every Wine process of the prefix).
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
"$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
