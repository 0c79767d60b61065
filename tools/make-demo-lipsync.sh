#!/usr/bin/env bash
# Writes the lip sync of the demo's spoken lines into the end of
# demo/animations/animations.txt (after its "Lip sync" line), one animation
# per voice of the localized folders, named like the voice: the speaker's
# head (the arm's hand joint, the top box) tilts with the voice's loudness,
# a key every tenth of a second, back upright at its end. The language
# databases name these animations for their lines
# (demo/languages/languages.txt). Then run
# tools/make-demo-animations.sh. Builds the voice tool in the release tree
# (tools/build.sh release voxmake), which decodes each voice as the engine
# does; DEMO_DIR and ENGINE_TOOLS: tools/common/demo-tools.sh.
#   tools/make-demo-lipsync.sh
set -euo pipefail
source "$(dirname "$0")/common/demo-tools.sh"
pack=$demo/Pack/default
description=$demo/animations/animations.txt
demo_tools release voxmake
marker='# ---- Lip sync'
grep -q "^$marker" "$description" || { echo "make-demo-lipsync: no '$marker' line in $description" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for folder in english german; do
  for voice in "$pack/Localized/$folder"/*.vox; do
    name=$(basename "$voice" .vox)
    "$tools/voxmake" --pcm "$voice" "$tmp/$name.raw"
  done
done
python3 - "$tmp" "$description" "$marker" <<'PY'
import array, math, os, sys
tmp, description, marker = sys.argv[1:4]
rate, tenth, tilt = 16000, 1600, 20
text = open(description).read()
head = text[:text.index(marker)]
out = [marker + " (tools/make-demo-lipsync.sh writes what follows) ----\n",
       "# Each spoken line's head: tilted about the forward axis by up to "
       f"{tilt} degrees\n# as its voice is loud, a key a tenth of a second.\n"]
for raw in sorted(f for f in os.listdir(tmp) if f.endswith(".raw")):
    samples = array.array("h", open(os.path.join(tmp, raw), "rb").read())
    levels = []
    for at in range(0, len(samples), tenth):
        part = samples[at:at + tenth]
        levels.append(math.sqrt(sum(s * s for s in part) / len(part)))
    loudest = max(levels) or 1
    length = len(samples) / rate
    out.append(f"\nanimation {raw[:-4]}.anm {length:.2f}\nvalue hand\n")
    for i, level in enumerate(levels):
        # (The upright key at the end follows the last tenth's.)
        if round(length, 2) - i / 10 < 0.05:
            break
        degrees = round(tilt * min(1.0, level / (0.6 * loudest)))
        out.append(f"key {i / 10:.1f} knot 0 0 1 {degrees} 0 0.8 0\n")
    out.append(f"key {length:.2f} knot 0 0 1 0 0 0.8 0\n")
# Whole or not at all.
with open(description + ".tmp", "w") as f:
    f.write(head + "".join(out))
os.replace(description + ".tmp", description)
PY
echo "make-demo-lipsync: $description"
