#!/usr/bin/env bash
# The demo's launcher page as a player meets it: on a virtual X display of
# its own with no window manager (the X platform of Qt, as a player's
# desktop without one), the page's picture is saved after the keys the test
# presses (ENGINE_LAUNCHER_KEYS), then its "Quit" is clicked. Without a key
# no focus ring shows; after Tab the ring (the page's #ffd75e) surrounds
# "Play", after Tab twice "Quit". The buttons are the page's own: its
# orange, its light text, with their padding (not the system's grey
# buttons). With a German system language the page's words are German: its
# buttons are wider than the English ones ("Spielen", "Beenden").
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
source "$here/virtual_display.sh"
copy_demo_quitting_after 3 'print("Launcher page test: the game runs")'
cd "$work/demo"

# One start: the page with the keys $2 pressed, its picture in
# $work/<label>.ppm; "Quit" ends the start.
page() {
  local label=$1 keys=$2 status=0
  export ENGINE_LAUNCHER_SAVE_WINDOW="$work/$label.ppm" ENGINE_LAUNCHER_KEYS="$keys"
  export ENGINE_LAUNCHER_SCRIPT="document.getElementsByTagName('button')[1].click()"
  timeout -k 5 120 env "${engine_leak_env[@]}" "$game" >"$work/$label.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/$label.log"; echo "$label: exit code $status"; exit 1; }
  check_engine_leaks "$work/$label.log" "$label"
  [ -f "$work/$label.ppm" ] || { cat "$work/$label.log"; echo "$label: no launcher page"; exit 1; }
  ! grep -q 'Launcher page test: the game runs' "$work/$label.log" || { echo "$label: the game ran"; exit 1; }
}

page plain ""
page tab "Tab"
page tab2 "Tab, Tab"
LANG=de_DE.UTF-8 page german ""

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]

def read(name):
    data = open(os.path.join(work, name + ".ppm"), "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{name}: not an 8-bit binary PPM"
    w, h, pixels = int(fields[1]), int(fields[2]), fields[4]
    return w, h, lambda x, y: tuple(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3])

def boxes(name, test, top):
    """Boxes (x0, y0, x1, y1) of the pixels passing test below the row top,
    split where a column holds none."""
    w, h, at = read(name)
    columns = {}
    for y in range(top, h):
        for x in range(w):
            if test(at(x, y)):
                lo, hi = columns.get(x, (y, y))
                columns[x] = (min(lo, y), max(hi, y))
    found, current = [], None
    for x in range(w + 1):
        if x in columns:
            lo, hi = columns[x]
            current = [x, lo, x, hi] if current is None else [current[0], min(current[1], lo), x, max(current[3], hi)]
        elif current is not None:
            found.append(tuple(current))
            current = None
    return found

orange = lambda p: p == (0xc8, 0x78, 0x2a)
ring = lambda p: p == (0xff, 0xd7, 0x5e)
# Below the title band (#c8782a too, 86 pixels high).
buttons = {name: boxes(name, orange, 100) for name in ("plain", "tab", "tab2", "german")}
for name, found in buttons.items():
    assert len(found) == 2, f"{name}: {len(found)} orange buttons, not 2: {found}"
    for x0, y0, x1, y1 in found:
        # A 22-pixel font and 10 pixels of padding above and below it.
        assert y1 - y0 >= 40 and x1 - x0 >= 100, f"{name}: a button of {x1 - x0 + 1}x{y1 - y0 + 1}, without its padding"
plain = buttons["plain"]
w, h, at = read("plain")
for x0, y0, x1, y1 in plain:
    light = sum(1 for y in range(y0, y1) for x in range(x0, x1) if min(at(x, y)) > 200)
    assert light > 60, f"no light letters on the button at {x0},{y0} ({light} pixels)"

rings = {name: boxes(name, ring, 90) for name in ("plain", "tab", "tab2")}
assert rings["plain"] == [], f"a focus ring before any key: {rings['plain']}"
for name, index in (("tab", 0), ("tab2", 1)):
    found = rings[name]
    assert len(found) == 1, f"{name}: focus ring pieces {found}"
    rx0, ry0, rx1, ry1 = found[0]
    bx0, by0, bx1, by1 = buttons[name][index]
    assert rx0 < bx0 and ry0 < by0 and rx1 > bx1 and ry1 > by1, f"{name}: the ring {found[0]} is not around button {index} {buttons[name][index]}"

for (ex0, _, ex1, _), (gx0, _, gx1, _) in zip(plain, buttons["german"]):
    assert gx1 - gx0 >= ex1 - ex0 + 20, f"the German page's buttons {buttons['german']} are the English ones {plain}"
print("launcher page: ok", {"buttons": plain, "German buttons": buttons["german"], "rings": rings})
PY
