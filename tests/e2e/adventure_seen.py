# What the player must see of the adventure's yard as it opens, whatever the
# picture's shape: the figure and the keeper (orange, at their places), the
# sign's board (grey) and the title (yellow glyphs), each where the
# adventure's camera puts it. Used by run_playthrough.sh on a 4:3 and a 16:9
# frame.
#   python3 adventure_seen.py FRAME.ppm
import sys
from adventure_view import in_front, project


def read(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM"
    return int(fields[1]), int(fields[2]), fields[4]


def seen(path):
    """The share of each thing's box that shows its colour, by name."""
    w, h, data = read(path)

    def share(corner_a, corner_b, test):
        (x0, y0), (x1, y1) = project(corner_a, w, h), project(corner_b, w, h)
        x0, x1 = sorted((max(0, min(w, x0)), max(0, min(w, x1))))
        y0, y1 = sorted((max(0, min(h, y0)), max(0, min(h, y1))))
        area = max(1, (x1 - x0) * (y1 - y0))
        hits = sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(data[(y * w + x) * 3:(y * w + x) * 3 + 3]))
        return hits / area

    orange = lambda p: p[0] > 150 and 0.3 * p[0] < p[1] < 0.85 * p[0] and p[2] < 0.4 * p[0]
    grey = lambda p: 60 < p[0] < 220 and abs(p[0] - p[1]) < 40 and abs(p[1] - p[2]) < 40
    yellow = lambda p: p[0] > 128 and p[1] > 128 and p[2] < 64
    # The figures' arms, 0.3 wide from 1 to 3.1 above their feet (the figure
    # at (3.8, 0, 4), the keeper at (-3, 0, 4)); the board,
    # 1.2 wide and 0.6 high around the sign's place; the title's text, 2
    # units in front of the camera, half a unit wide and its cells high.
    title = in_front(0.677)
    return {
        "figure": share((3.95, 1.0, 4), (3.65, 3.1, 4), orange),
        "keeper": share((-2.85, 1.0, 4), (-3.15, 3.1, 4), orange),
        "sign": share((0.6, 2.3, 0), (-0.6, 1.7, 0), grey),
        "title": share((0.25, title[1] + 0.04, title[2]), (-0.25, title[1] - 0.04, title[2]), yellow),
    }


if __name__ == "__main__":
    path = sys.argv[1]
    shares = seen(path)
    # Glyphs fill a part of their text's box.
    least = {"figure": 0.3, "keeper": 0.3, "sign": 0.6, "title": 0.05}
    missing = [name for name, at_least in least.items() if shares[name] < at_least]
    if missing:
        sys.exit(f"{path}: not seen: {', '.join(missing)} (shares of their boxes: {shares})")
    print(f"{path}: seen {shares}")
