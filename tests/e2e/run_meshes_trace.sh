#!/usr/bin/env bash
# The yard with the mesh demo's crate and well on the recording device: one
# frame's calls, from BeginScene to Present, are the golden trace
# (fixtures/meshes_yard_frame.trace): per triangle set a depth pre-pass draw
# (red only, writing depth) and an opaque draw with its texture (depth
# written by the pre-pass already), the pre-pass list first, the roof's
# double-sided set without culling.
#   ENGINE_MESH_TRACE_UPDATE=1 writes the golden file again.
set -euo pipefail
game=$1
demo=$2
golden="$(cd "$(dirname "$0")" && pwd)/fixtures/meshes_yard_frame.trace"
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX_TRACE="$work/trace.txt"
copy_demo_quitting_after 12 "$(cat <<'LUA'
dofile("MeshDemo.lua")
function MeshDemoYard()
    MeshDemo("SceneDemoYard")
end
SceneOpen("SceneDemoYard", "MeshDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
# The second frame that draws: the first one also makes the resources.
python3 - "$work/trace.txt" "$work/frame.trace" <<'PY'
import sys
lines = open(sys.argv[1]).read().splitlines()
frames, current = [], []
for line in lines:
    if line.startswith("BeginScene"):
        current = []
    current.append(line)
    if line.startswith("Present"):
        frames.append(current)
drawing = [f for f in frames if any(l.startswith("DrawIndexedPrimitive") for l in f)]
if len(drawing) < 2:
    sys.exit(f"only {len(drawing)} frames drew meshes")
open(sys.argv[2], "w").write("\n".join(drawing[1]) + "\n")
PY
if [ "${ENGINE_MESH_TRACE_UPDATE:-}" = 1 ]; then
  cp "$work/frame.trace" "$golden"
fi
diff -u "$golden" "$work/frame.trace" || { echo "the yard's frame differs from the golden trace"; exit 1; }
[ "$(grep -c '^DrawIndexedPrimitive' "$golden")" -eq 6 ] || { echo "the golden frame does not hold six draws"; exit 1; }
echo "mesh trace: ok"
