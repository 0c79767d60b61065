#!/usr/bin/env bash
# The demo's splash pictures on the recording render device: before the
# game's first frame, qlw_splash0 (192x108) and then qlw_splash1 (128x72)
# are drawn full screen, each in every present for 2.5 seconds, and then the
# game's frames follow without them. A copy of the demo whose boot script
# quits after a few frames keeps the run short.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX_TRACE="$work/device.trace"
copy_demo_quitting_after 5
cd "$work/demo"
started=$(date +%s%N)
run_game_once
elapsed=$((($(date +%s%N) - started) / 1000000))
[ "$elapsed" -ge 5000 ] || { echo "the run took ${elapsed} ms: two splash pictures take 5 s"; exit 1; }
python3 - "$ENGINE_GFX_TRACE" <<'PY'
import re, sys
sizes = {}      # texture id -> "WxH"
bound = None    # the texture on sampler 0
drawn = set()   # textures drawn with since the last present
shown = []      # per present: the picture drawn, "frame" when none
for line in open(sys.argv[1]):
    line = line.rstrip("\n")
    m = re.match(r"CreateTexture (\d+x\d+) .* -> Ok (#\d+)", line)
    if m:
        sizes[m.group(2)] = m.group(1)
    m = re.match(r"SetTexture 0 (\S+)", line)
    if m:
        bound = m.group(1)
    if re.match(r"DrawPrimitive TriangleFan start=0 count=2 -> Ok", line):
        drawn.add(sizes.get(bound, bound))
    if line.startswith("Present ->"):
        shown.append(",".join(sorted(drawn)) or "frame")
        drawn = set()
runs = []
for what in shown:
    if runs and runs[-1][0] == what:
        runs[-1][1] += 1
    else:
        runs.append([what, 1])
order = [what for what, _ in runs]
print("presents: " + ", ".join(f"{what} x{n}" for what, n in runs))
if order != ["192x108", "128x72", "frame"]:
    sys.exit(f"expected qlw_splash0 (192x108), qlw_splash1 (128x72), then the game's frames; got {order}")
PY
echo "splash demo: ok"
