#!/usr/bin/env bash
# Runs `bash .ci/run`, then `./run.sh`, in a brand-new Debian 12 root (debootstrap, minbase: none
# of this machine's packages) from a clean clone of HEAD, so that what the set-up forgets to
# install fails here rather than on a user's machine. Needs root (or sudo) and the network.
#   scripts/fresh-root-check.sh          -> root and log in /tmp/wakusen-fresh-root/REPOSITORY-FOLDER
#   scripts/fresh-root-check.sh FOLDER   -> the root and the log under FOLDER instead
#   FRESH_ROOT_MIRROR=URL                 the Debian archive to install from (default deb.debian.org)
# Outside the repository, so that nothing walking its tree wanders into the root's /proc or /dev.
# The previous run's root is deleted first. Each line of the log carries the seconds since the
# start; the end prints the log's tail and the time of each step.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo -- "$0" "$@"
repo="$(cd "$(dirname "$0")/.." && pwd)"
base="$(realpath -m -- "${1:-/tmp/wakusen-fresh-root/$(basename "$repo")}")"
root="$base/root"
log="$base/log"
mirror="${FRESH_ROOT_MIRROR:-http://deb.debian.org/debian}"
commit="$(git -C "$repo" rev-parse HEAD)"
start=$SECONDS

# The mounts under the root, deepest first.
mounts_under() { LC_ALL=C findmnt -rn -o TARGET | awk -v r="$1" '$0 == r || index($0, r "/") == 1' | sort -r; }

# Processes left inside the root (a wineserver, an Xvfb of a test that was stopped) keep its
# mounts busy: they are this run's own, told by their root folder.
stop_root_processes() {
  local proc pid
  for proc in /proc/[0-9]*; do
    pid="${proc#/proc/}"
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null || true
  done
}

unmount_root() {
  local target
  [ -d "$root" ] || return 0
  stop_root_processes
  [ -z "${logged_pid:-}" ] || wait "$logged_pid" 2>/dev/null || true
  for target in $(mounts_under "$root"); do
    umount "$target" 2>/dev/null || umount -l "$target" || true
  done
  if [ -n "$(mounts_under "$root")" ]; then
    echo "fresh-root-check: still mounted under $root:" >&2
    mounts_under "$root" >&2
    return 1
  fi
}

# Seconds since the start before each line: the steps' times are read back from the log.
stamp() { while IFS= read -r line || [ -n "$line" ]; do printf '[%5d] %s\n' "$((SECONDS - start))" "$line"; done; }

# Runs a command into the log; in the background, since bash runs a trap for a signal only once
# the command in the foreground has ended, and a stopped check is to unmount at once.
logged() {
  { "$@" 2>&1 | stamp >> "$log"; } 9>&- &
  logged_pid=$!
  wait "$logged_pid"
}

# On a signal, the command of `logged` (debootstrap runs outside the root) is ended too.
stop_logged() {
  local pid
  [ -n "${logged_pid:-}" ] || return 0
  for pid in $(ps -o pid= --ppid "$logged_pid"); do kill -TERM "$pid" 2>/dev/null || true; done
}

# The seconds of the first log line matching a pattern.
time_of() { LC_ALL=C sed -n "s|^\[ *\([0-9]*\)\] $1.*|\1|p" "$log" | head -1; }

minutes() { printf '%d min %02d s' "$(($1 / 60))" "$(($1 % 60))"; }

if ! command -v debootstrap >/dev/null; then
  echo "fresh-root-check: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 \
    --no-install-recommends debootstrap
fi

mkdir -p "$base"
exec 9> "$base.lock"
flock -n 9 || { echo "fresh-root-check: another run is using $base" >&2; exit 1; }
# Only now: a run turned away must leave the other run's root alone.
trap unmount_root EXIT
trap 'stop_logged; exit 130' INT
trap 'stop_logged; exit 143' TERM

unmount_root
# --one-file-system: should a mount have been left, rm stops at it rather than descending into
# this machine's /dev or /proc.
rm -rf --one-file-system "$root"
: > "$log"
echo "fresh-root-check: root $root, log $log, commit $commit"

echo "== debootstrap: Debian 12 (bookworm), minbase, from $mirror" | stamp >> "$log"
if ! logged debootstrap --variant=minbase bookworm "$root" "$mirror"; then
  tail -n 40 "$log"
  echo "fresh-root-check: debootstrap FAILED; log $log" >&2
  exit 1
fi
debootstrap_end=$((SECONDS - start))

cp -L /etc/resolv.conf "$root/etc/resolv.conf"
for fs in proc sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mount --make-rslave "$root/$fs"
done

# A clean clone of the commit alone: no build folder, no uncommitted change, no hard link into
# this repository.
git clone -q --no-hardlinks "$repo" "$root/src/wakusen"
git -C "$root/src/wakusen" checkout -q --detach "$commit"

status=0
logged chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -c 'cd /src/wakusen && echo "== bash .ci/run" && bash .ci/run && echo "== ./run.sh" && ./run.sh &&
    test -s out/bordered.png && echo "== fresh root: passed"' || status=$?
end=$((SECONDS - start))

echo "---- the log's last lines ($log)"
tail -n 40 "$log"
echo "----"
# test.sh's first step is the set-up: installing the packages and building the image libraries.
setup_start="$(time_of '== installing what is missing')"
setup_end="$(time_of '== native:')"
run_start="$(time_of '== \./run\.sh')"
echo "fresh-root-check: debootstrap $(minutes "$debootstrap_end")"
[ -n "$setup_start" ] && [ -n "$setup_end" ] &&
  echo "fresh-root-check: set-up (scripts/install-deps.sh on the fresh root) $(minutes $((setup_end - setup_start)))"
if [ -n "$run_start" ]; then
  echo "fresh-root-check: bash .ci/run $(minutes $((run_start - debootstrap_end)))"
  echo "fresh-root-check: ./run.sh $(minutes $((end - run_start)))"
else
  echo "fresh-root-check: bash .ci/run, until it stopped, $(minutes $((end - debootstrap_end)))"
fi
echo "fresh-root-check: total $(minutes "$end"); root left in $root (deleted by the next run)"
if [ "$status" -ne 0 ]; then
  echo "fresh-root-check: FAILED (exit $status) at commit $commit" >&2
  exit "$status"
fi
echo "fresh-root-check: passed at commit $commit"
