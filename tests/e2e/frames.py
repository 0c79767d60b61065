"""The frames an OpenGL read-back test saved (8-bit binary PPM files named
frameN.ppm, N from 1), as pixels, and the phases they went through."""
import os


def read(path, width, height):
    """A function of (x, y) answering the pixel's (r, g, b) there."""
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM"
    w, h, pixels = int(fields[1]), int(fields[2]), fields[4]
    assert (w, h) == (width, height), f"{path}: back buffer {w}x{h}"

    def pixel(x, y):
        at = (int(y) * width + int(x)) * 3
        return tuple(pixels[at:at + 3])
    return pixel


def phases(work, count, width, height, phase):
    """Each saved frame's phase (phase(pixel) or None), and the order of the
    phases seen, a phase counted once until another follows."""
    found = []
    for n in range(1, count + 1):
        path = os.path.join(work, f"frame{n}.ppm")
        if not os.path.exists(path):
            break
        found.append(phase(read(path, width, height)))
    seen = [p for p in found if p is not None]
    return found, [p for i, p in enumerate(seen) if i == 0 or seen[i - 1] != p]
