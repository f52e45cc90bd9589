# Sourced: debian_source DEST PACKAGE... fetches and unpacks Debian source packages into DEST
# (Debian's patches applied) through a private sources list and state folder under
# build/debian-apt, leaving the system's apt configuration as it is.
debian_source() {
  local dest="$1" root apt_dir system_sources
  shift
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  apt_dir="$root/build/debian-apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/parts" "$dest"
  # The first stanza of the system's own list, its main archive: the security archive's sources
  # are not always reachable where its binaries are, and the point releases carry its fixes.
  system_sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$system_sources" ]; then
    awk '/^$/ { exit } { print }' "$system_sources" |
      sed -e 's/^Types:.*/Types: deb-src/' -e 's/^Components:.*/Components: main/' > "$apt_dir/parts/debian-src.sources"
  else
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      > "$apt_dir/parts/debian-src.sources"
  fi
  local options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
    -o "APT::Sandbox::User=root")
  # One index update a day is enough for packages of a stable release.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null | head -1)" ]; then
    LC_ALL=C apt-get -q "${options[@]}" update >&2
  fi
  (cd "$dest" && LC_ALL=C apt-get -q "${options[@]}" source "$@" >&2)
}
