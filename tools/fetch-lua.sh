#!/usr/bin/env bash
# Fetches Debian's lua5.1 source package (upstream 5.1.5 with Debian's patches
# applied by dpkg-source) into a cache folder, once.
#   tools/fetch-lua.sh [cache-dir]     (default: build/_lua-src)
# Prints the path of the extracted tree. apt runs with a private configuration
# inside the cache folder: the machine's apt sources and lists stay untouched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/build/_lua-src}
tree=$cache/lua5.1
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
tree=$cache/lua5.1

# Parallel configures of several build kinds share the cache.
exec 9>"$cache/.lock"
flock 9

if [ -f "$tree/.fetched" ]; then
  echo "$tree"
  exit 0
fi

command -v dpkg-source >/dev/null || { echo "fetch-lua: dpkg-source missing (install dpkg-dev: tools/install-deps.sh)" >&2; exit 1; }

# The machine's Debian mirror and release: the first "deb" entry whose suite is
# this release's codename, from deb822 .sources files or one-line .list files.
. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}
mirror=""
keyring=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  entry=$(awk -v suite="$suite" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uris != "" && !done) {
        split(uris, u, " "); print u[1] "|" key; done = 1
      }
      types = ""; suites = ""; uris = ""; key = ""
    }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]*#/ { next }
    /^Types:/     { sub(/^Types:[ \t]*/, "");     types = $0 }
    /^URIs:/      { sub(/^URIs:[ \t]*/, "");      uris = $0 }
    /^Suites:/    { sub(/^Suites:[ \t]*/, "");    suites = $0 }
    /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
    END { flush() }' "$f")
  if [ -n "$entry" ]; then
    mirror=${entry%%|*}
    keyring=${entry#*|}
    break
  fi
done
if [ -z "$mirror" ]; then
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    line=$(awk -v suite="$suite" '
      $1 == "deb" {
        i = 2; key = ""
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == suite) { print $i "|" key; exit }
      }' "$f")
    if [ -n "$line" ]; then
      mirror=${line%%|*}
      keyring=${line#*|}
      break
    fi
  done
fi
mirror=${mirror:-http://deb.debian.org/debian}

apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
options=""
[ -n "$keyring" ] && options=" [signed-by=$keyring]"
echo "deb-src$options $mirror $suite main" > "$apt_dir/sources.list"
apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Acquire::Languages=none"
)
# As root apt downloads as user _apt, which cannot write into this folder.
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o "APT::Sandbox::User=root")

echo "fetch-lua: fetching lua5.1 source from $mirror $suite" >&2
apt-get -q "${apt_opts[@]}" update >&2
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Quiet level 2: apt's notice that the packaging is kept in a version
# control system (with a "git clone" command that a newcomer should not run)
# and the download's progress stay unprinted; its errors still are.
(cd "$work" && apt-get -qq "${apt_opts[@]}" --download-only source lua5.1 >&2)
dsc=$(ls "$work"/lua5.1_*.dsc)
# apt checked the files against the signed Release; dpkg-source cannot check
# the maintainer signature without debian-keyring: its output is noise unless it fails.
if ! dpkg-source -x "$dsc" "$work/lua5.1" > "$work/dpkg-source.log" 2>&1; then
  cat "$work/dpkg-source.log" >&2
  exit 1
fi
[ -f "$work/lua5.1/src/lua.h" ] || { echo "fetch-lua: unexpected source layout" >&2; exit 1; }
grep -q 'LUA_RELEASE.*"Lua 5\.1\.5"' "$work/lua5.1/src/lua.h" || { echo "fetch-lua: not Lua 5.1.5" >&2; exit 1; }
basename "$dsc" > "$work/lua5.1/.fetched"
rm -rf "$tree"
mv "$work/lua5.1" "$tree"
# The package lists served only this fetch.
rm -rf "$apt_dir"
echo "$tree"
