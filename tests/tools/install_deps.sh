#!/usr/bin/env bash
# tools/install-deps.sh against a package database of the test's own (the
# package tools on PATH replaced by fakes that log their calls): it asks the
# database once for all its packages, whatever it answers, and installs
# exactly those not installed: a package the database does not know, or
# knows in any state but installed, is missing; a held one is installed; a
# package of several architectures is installed when one of them is.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# The fake database: every package is "install ok installed" unless
# $work/states gives "name|status" for it; a status "-" is a package it does
# not know. Answers in its own order (by name), as dpkg-query does.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$FAKE_LOG"
declare -A states=()
while IFS='|' read -r name state; do
  [ -n "$name" ] && states[$name]+="$state|"
done <"$FAKE_STATES"
status=0
lines=()
for p in "$@"; do
  case $p in -*) continue ;; esac
  IFS='|' read -ra found <<<"${states[$p]:-install ok installed}"
  for s in "${found[@]}"; do
    if [ "$s" = - ]; then echo "dpkg-query: no packages found matching $p" >&2; status=1; else lines+=("$p $s"); fi
  done
done
[ ${#lines[@]} -eq 0 ] || printf '%s\n' "${lines[@]}" | sort
exit $status
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_LOG"
EOF
# Every locale there: the locale step has nothing to do.
cat >"$work/bin/locale" <<'EOF'
#!/usr/bin/env bash
printf 'C\nC.utf8\nde_DE.utf8\nPOSIX\n'
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
chmod +x "$work/bin/"*
export FAKE_LOG=$work/log FAKE_STATES=$work/states PATH=$work/bin:$PATH

# states (one "name|status" a line), then the packages expected installed,
# in the script's order.
rows=(
  "|"
  "g++|-
cmake|unknown ok not-installed
lld|deinstall ok config-files
zip|install ok half-installed
sox|install ok unpacked
ninja-build|hold ok installed
libgl-dev|install ok installed
libgl-dev|unknown ok not-installed
libogg-dev|unknown ok not-installed
libogg-dev|install ok installed|g++ cmake lld zip sox"
)
for row in "${rows[@]}"; do
  states=${row%|*}
  expected=${row##*|}
  printf '%s\n' "$states" >"$work/states"
  : >"$work/log"
  bash "$root/tools/install-deps.sh" >"$work/out" 2>&1 || { echo "install-deps failed for:"; cat "$work/states" "$work/out"; exit 1; }
  queries=$(grep -c '^dpkg-query ' "$work/log" || true)
  [ "$queries" -eq 1 ] || { echo "the package database was asked $queries times, not once"; exit 1; }
  installed=$(sed -n 's/^apt-get install -y -q --no-install-recommends //p' "$work/log")
  [ "$installed" = "$expected" ] || { echo "for:"; cat "$work/states"; echo "installed: '$installed', expected: '$expected'"; exit 1; }
  if [ -z "$expected" ] && grep -q '^apt-get ' "$work/log"; then echo "apt ran with nothing missing"; cat "$work/log"; exit 1; fi
done
echo "install-deps: ok"
