# What the OpenGL end-to-end tests of the mesh demo's yard share: the mesh
# demo's camera (see run_meshes_opengl.sh: at (0, 1, -5) looking along +z,
# its "Field of View" 60 the vertical view of a 4:3 picture, +x on the left
# of the screen) and the saved frames (binary PPM, 8-bit RGB, top row first).
import math

W, H = 1024, 768
EYE = (0.0, 1.0, -5.0)
FOCAL = (H / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)


def project(p, width=W, height=H):
    """The pixel a world point lands on (in a picture of the given size: the
    vertical view stays, a wider picture shows more at the sides)."""
    focal = FOCAL * height / H
    x, y, z = (p[i] - EYE[i] for i in range(3))
    return (int(width / 2 - focal * x / z), int(height / 2 - focal * y / z))


def read_pixels(path, points):
    """The colours of a saved frame at the given pixels, by name."""
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM"
    width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
    assert (width, height) == (W, H), f"{path}: back buffer {width}x{height}"
    return {name: tuple(pixels[(y * W + x) * 3:(y * W + x) * 3 + 3]) for name, (x, y) in points.items()}
