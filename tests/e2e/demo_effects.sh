#!/usr/bin/env bash
# The demo's effect binaries are the effect tool's output from their
# description and shader assembly, byte for byte, and the tool writes the
# same bytes every time. A description with a fault is refused with its line
# and reason, and writes nothing.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
fxbmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$fxbmake" "$demo/effects/effects.txt" "$work/one" >/dev/null
"$fxbmake" "$demo/effects/effects.txt" "$work/two" >/dev/null
expect_committed_output "$work" Effects/ tools/make-demo-effects.sh
[ "$output_count" -ge 1 ] || { echo "the tool wrote no binary"; exit 1; }

check_refused() {
  local text=$1 expected=$2
  printf '%s\n' "$text" >"$work/bad.txt"
  printf 'vs_2_0\nmov oPos, v9000\n' >"$work/broken.vsa"
  rm -rf "$work/out"
  if "$fxbmake" "$work/bad.txt" "$work/out" >"$work/bad.log" 2>&1; then
    echo "accepted: $text"; exit 1
  fi
  grep -qF -- "$expected" "$work/bad.log" || { echo "for: $text"; echo "expected: $expected"; cat "$work/bad.log"; exit 1; }
  [ ! -e "$work/out" ] || { echo "wrote files for: $text"; exit 1; }
}
check_refused 'pass' 'bad.txt:1: pass comes after a variant line'
check_refused 'binary 65 0 0' 'bad.txt:1: binary takes an effect type (0 to 64)'
check_refused $'binary 38 0 zero' 'bad.txt:1: "zero" is not a number'
check_refused $'binary 38 0 0\nvariant 0\npass\nvertex missing.vsa' 'bad.txt:4: cannot read the shader "missing.vsa"'
check_refused $'binary 38 0 0\nvariant 0\npass\nvertex broken.vsa' 'bad.txt:4: the shader "broken.vsa" does not assemble'
check_refused $'binary 38 0 0\nvariant 0\npass\nstate 27 1' 'state takes a render-state field and a value'
check_refused $'binary 38 0 0\nvariant 0\nwobble' 'bad.txt:3: "wobble" belongs to a pass'
echo "demo effects: ok"
